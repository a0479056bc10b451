#include "../../lower/include/lower/base.hpp"
#include "upper/thing.hpp"

#include "../../upper/include/upper/thing.hpp"
#include "lower/base.hpp"

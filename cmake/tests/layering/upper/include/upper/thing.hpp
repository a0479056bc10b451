#pragma once
#include "../../../lower/include/lower/base.hpp"

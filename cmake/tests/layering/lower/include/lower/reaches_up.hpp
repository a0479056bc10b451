#pragma once
#include <lower/../../../upper/include/upper/thing.hpp>

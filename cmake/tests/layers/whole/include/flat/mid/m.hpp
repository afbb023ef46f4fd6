#pragma once
#include "flat/core/a.hpp"

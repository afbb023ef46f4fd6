#pragma once
#include "flat/mid/m.hpp"

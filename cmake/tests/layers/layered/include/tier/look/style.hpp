#pragma once
#include "tier/base/id.hpp"

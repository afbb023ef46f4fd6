#pragma once
#include "tier/window/window.hpp"

#pragma once
// The private X server of the window tests and benchmarks, under the window layer's name.

#include "testing/xvfb.hpp"

namespace rudez::sdl {

using XvfbServer = base_testing::XvfbServer;

} // namespace rudez::sdl

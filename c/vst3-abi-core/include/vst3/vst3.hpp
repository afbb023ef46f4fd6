#pragma once
// All of our VST3 declarations.

#include "vst3/base.hpp"
#include "vst3/gui.hpp"
#include "vst3/vst.hpp"

#pragma once
// The pieces the instrument area and the sound panel call that live beside them: the stage's
// frame, the sound choice list and the rack model's label.

#include "player_kit/menu/rack_toggle.hpp"
#include "player_kit/menu/sound_choice.hpp"
#include "player_kit/stage/action.hpp"

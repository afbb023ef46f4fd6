#include "tier/editor/editor.hpp"

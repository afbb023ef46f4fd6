#pragma once
#include <tier/look/style.hpp>

/*
 * Builds the default font table from font data held in external byte arrays, and rounds requested
 * text sizes to the steps of font_ladder. Each family lists fonts by the names used as keys in the
 * same table, so the two sets of names must stay in step.
 */
#include "rudez/ui/fonts.hpp"

extern "C" const unsigned char rudez_dejavu_sans_begin[];
extern "C" const unsigned char rudez_dejavu_sans_end[];
extern "C" const unsigned char rudez_dejavu_sans_mono_begin[];
extern "C" const unsigned char rudez_dejavu_sans_mono_end[];
extern "C" const unsigned char rudez_symbola_fallback_begin[];
extern "C" const unsigned char rudez_symbola_fallback_end[];

namespace rudez {

// The first step not below size wins, so font_ladder must ascend; a size above the whole ladder
// gets the last step.
float ladder_size(float size) noexcept {
    for (float step : font_ladder)
        if (step >= size)
            return step;
    return font_ladder[std::size(font_ladder) - 1];
}

FontDefinitions default_font_definitions() {
    FontDefinitions d;
    d.fonts["dejavu-sans"] = {{rudez_dejavu_sans_begin, rudez_dejavu_sans_end}, nullptr, 0};
    d.fonts["dejavu-sans-mono"] = {
        {rudez_dejavu_sans_mono_begin, rudez_dejavu_sans_mono_end}, nullptr, 0};
    d.fonts["symbola-fallback"] = {
        {rudez_symbola_fallback_begin, rudez_symbola_fallback_end}, nullptr, 0};
    d.families["proportional"] = {"dejavu-sans", "symbola-fallback"};
    d.families["monospace"] = {"dejavu-sans-mono", "dejavu-sans", "symbola-fallback"};
    return d;
}

} // namespace rudez

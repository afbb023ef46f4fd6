// Every label of the studio panels against the plate it is drawn on, in both appearances: the
// contrast ratio of their relative luminances (sRGB channels to linear light, weighted 0.2126,
// 0.7152, 0.0722) is at least 4.5 : 1.

#include "panel/panel_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace player_kit {
namespace {

using namespace player_kit::testing;
using rudez::Color32;

double relative_luminance(Color32 c) {
    const auto linear = [](std::uint8_t v) {
        // Near black the curve is a straight line: channel value 10 gives 0.039 and takes the
        // division, 11 gives 0.043 and takes the power.
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

// The lighter colour goes on top, so the order of the arguments does not matter and the result is
// at least 1. The 0.05 keeps black from dividing by zero: white on black is 1.05 / 0.05 = 21.
double contrast_ratio(Color32 a, Color32 b) {
    const double la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(PanelContrast, KnownRatios) {
    EXPECT_NEAR(contrast_ratio(Color32::hex(0x000000), Color32::hex(0xFFFFFF)), 21.0, 1e-9);
    // Each channel is 119 / 255, about 0.184 in linear light, so the ratio is 1.05 / 0.234. This
    // grey falls just short of the 4.5 asked of the labels.
    EXPECT_NEAR(contrast_ratio(Color32::hex(0x777777), Color32::hex(0xFFFFFF)), 4.48, 0.01);
    // The dark ink the light appearance once put on the blue face.
    EXPECT_LT(contrast_ratio(Color32::hex(0x25251E), Color32::hex(0x183F59)), 1.5);
}

TEST(PanelContrast, EveryLabelOnItsPlateInBothAppearances) {
    using Pick = std::function<Color32(const PlayerView&)>;
    // Colours are picked by functions because some depend on the view, and each has to be worked
    // out again for either appearance. The fixed ones ignore their argument.
    const Pick face = [](const PlayerView& v) { return panel_style_for_view(v).face; };
    const Pick plate = [](const PlayerView&) { return colours::library_plate; };
    const Pick cream = [](const PlayerView&) { return colours::cream; };
    const Pick amber = [](const PlayerView&) { return colours::amber; };
    const Pick mint = [](const PlayerView&) { return colours::mint; };
    const Pick accent = [](const PlayerView& v) { return accent_of(v); };
    const Pick style_accent = [](const PlayerView& v) { return panel_style_for_view(v).accent; };
    const Pick ink = [](const PlayerView& v) { return panel_ink(v.dark); };
    const Pick lit = [](const PlayerView& v) { return technique_lit(v.dark, accent_of(v)); };
    struct Case {
        const char* label;
        Pick colour;
        Pick plate;
    };
    const Case cases[] = {
        {"transport captions", cream, face},
        {"transport host caption", mint, face},
        {"transport chosen take letter", amber, face},
        {"badge product name and number", cream, face},
        {"badge maker line", style_accent, face},
        {"mood words", cream, face},
        {"mood word of the current scene", accent, face},
        {"playing-style headings", ink, face},
        {"phrasing slider ends", ink, face},
        {"technique rows", ink, face},
        {"technique chosen or hovered row", lit, face},
        {"gesture axis labels", ink, face},
        {"sound face model name", cream, face},
        {"sound face source label", accent, face},
        {"sound face plug-in tag", mint, face},
        {"library and insert captions", cream, plate},
        {"library and insert captions, lit", amber, plate},
    };
    for (const bool dark : {true, false}) {
        PlayerView view = english_view();
        // Has to be set before the pickers run, as they read it from the view.
        view.dark = dark;
        for (const Case& c : cases) {
            const double ratio = contrast_ratio(c.colour(view), c.plate(view));
            // Not fatal, so one run reports each label that falls short, with its appearance.
            EXPECT_GE(ratio, 4.5) << c.label << (dark ? ", dark" : ", light");
        }
    }
}

// In the dark appearance the ink is plain cream and a lit row plain accent, with no adjustment.
TEST(PanelContrast, TheDarkAppearanceKeepsItsCream) {
    PlayerView view = english_view();
    EXPECT_EQ(panel_ink(true), colours::cream);
    EXPECT_EQ(technique_lit(true, accent_of(view)), accent_of(view));
    // The light appearance's inks differ from the dark one's, so the switch still shows.
    EXPECT_NE(panel_ink(false), panel_ink(true));
    // In the light appearance too, a chosen or hovered row must not look like the rows around it.
    EXPECT_NE(technique_lit(false, accent_of(view)), panel_ink(false));
}

} // namespace
} // namespace player_kit

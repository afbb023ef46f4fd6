/*
 * Checks how a player document is built, edited and validated, using GoogleTest. Starting values
 * come from the bass profile or from default-constructed sounds and channels, and no test leaves
 * changes behind for another, so they can run in any order. The editing tests apply several calls
 * to one take, and there each expectation depends on the steps before it. The validator tests are
 * mostly tables: a row takes a valid value, changes what its label says and gives the expected
 * result, and the label is printed when the row fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "player/model/document.hpp"

namespace {

using player::Beats;
using player::Channel;
using player::PartRole;
using player::Settings;
using player::Sound;
using player::Variation;

const player::InstrumentProfile& profile() {
    return player::bass_profile();
}

// Fills the list directly instead of calling add_variation, so the ranges are neither checked nor
// merged. Take numbers start at 10 and rise by one: two ranges get 10 and 11, sixteen get 10 to
// 25. Expected numbers in the callers rest on this.
Settings take_with_variations(std::vector<Beats> ranges) {
    Settings take = player::new_settings(profile());
    for (std::uint32_t i = 0; i < ranges.size(); ++i)
        take.variations.push_back(Variation{ranges[i], 10 + i});
    return take;
}

TEST(Document, NewDocumentComesFromTheBassProfile) {
    const auto doc = player::new_document(profile());
    EXPECT_EQ(doc.version, 1);
    EXPECT_EQ(doc.role, PartRole::Bass);
    EXPECT_FALSE(doc.alternate);
    // Exact comparison works because both sides are floats. A plain 0.85 is a double with a
    // different value, so dropping the suffix would make the check fail.
    EXPECT_EQ(doc.level, 0.85f);
    EXPECT_TRUE(doc.follow);
    EXPECT_EQ(doc.takes[0], doc.takes[1]);
    const Settings& take = doc.takes[0];
    EXPECT_EQ(take.chart, "Am7 | D7 | Fmaj7 | E7");
    EXPECT_EQ(take.bpm, 100);
    EXPECT_EQ(take.scene, 0);
    EXPECT_FALSE(take.style.has_value());
    EXPECT_EQ(take.density, 0.64f);
    EXPECT_EQ(take.effort, 0.55f);
    EXPECT_EQ(take.hand, player::HandPosition::Natural);
    EXPECT_EQ(take.shaping.balance, 0.5f);
    EXPECT_EQ(take.shaping.ring, 1.0f);
    EXPECT_TRUE(player::sound_is_default(take.sound));
    EXPECT_EQ(take.take, 0u);
    EXPECT_TRUE(take.variations.empty());
    // The defaults must pass the validator themselves, since the tables below start from them and
    // expect a refusal to come from the one change they make.
    EXPECT_TRUE(player::validate_document(doc, profile()).has_value());

    const auto& scenes = profile().scenes;
    EXPECT_EQ(scenes[1].style_id, "rock");
    EXPECT_EQ(scenes[1].density, 0.42f);
    EXPECT_EQ(scenes[1].effort, 0.76f);
    EXPECT_EQ(scenes[2].style_id, "modern-hip-hop");
    EXPECT_EQ(scenes[2].density, 0.26f);
    EXPECT_EQ(scenes[2].effort, 0.44f);
}

// With no range the call clears the list and moves the result into the take's own number. The new
// number is one more than that of the last variation, or of the take itself when the list is
// empty.
TEST(Document, AddVariationWithoutRangeRenewsTheWholeChart) {
    Settings take = take_with_variations({{0, 4}, {4, 8}});
    // The entries now hold 10 and 7. The expected 8 shows that the last entry decides, not the
    // highest, which would give 11.
    take.variations.back().take = 7;
    ASSERT_TRUE(player::add_variation(take, std::nullopt).has_value());
    EXPECT_TRUE(take.variations.empty());
    EXPECT_EQ(take.take, 8u);

    Settings fresh = player::new_settings(profile());
    ASSERT_TRUE(player::add_variation(fresh, std::nullopt).has_value());
    EXPECT_EQ(fresh.take, 1u);

    fresh.take = std::numeric_limits<std::uint32_t>::max();
    ASSERT_TRUE(player::add_variation(fresh, Beats{0, 1}).has_value());
    EXPECT_EQ(fresh.variations.back().take, 0u); // take numbers wrap
}

// A new region removes the old ones lying wholly inside it and goes to the end of the list. A
// partly overlapped region stays, so regions in the list may overlap.
TEST(Document, AddVariationReplacesTheRegionsItCovers) {
    Settings take = player::new_settings(profile());
    ASSERT_TRUE(player::add_variation(take, Beats{0, 4}).has_value());
    ASSERT_TRUE(player::add_variation(take, Beats{2, 6}).has_value()); // partial overlap stays
    ASSERT_TRUE(player::add_variation(take, Beats{0, 4}).has_value()); // covers the first
    EXPECT_EQ(take.variations, (std::vector<Variation>{{Beats{2, 6}, 2}, {Beats{0, 4}, 3}}));
    // Covers both remaining regions, yet the number is 4, one after the removed entry's 3. The
    // number must therefore be taken before the removal; read afterwards, the empty list would
    // fall back to the take's 0 and give 1.
    ASSERT_TRUE(player::add_variation(take, Beats{0, 8}).has_value());
    EXPECT_EQ(take.variations, (std::vector<Variation>{{Beats{0, 8}, 4}}));
}

TEST(Document, AddVariationRefusesBadRangesAndAFullList) {
    // An empty range, a reversed one and one ending past beat 128. The end is exclusive, so {0,
    // 128} further down is still accepted.
    for (const Beats range : {Beats{4, 4}, Beats{5, 3}, Beats{0, 129}}) {
        Settings take = take_with_variations({{0, 2}});
        // The copy proves that a refused call leaves the take untouched, including its existing
        // region and numbers.
        const Settings before = take;
        const auto r = player::add_variation(take, range);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(), "Select complete beats");
        EXPECT_EQ(take, before);
    }
    Settings whole = player::new_settings(profile());
    EXPECT_TRUE(player::add_variation(whole, Beats{0, 128}).has_value());

    std::vector<Beats> sixteen;
    // Builds {0, 2}, {2, 4} up to {30, 32}, which touch but don't overlap. The casts are needed
    // because 2 * i is an int and braces don't allow narrowing.
    for (std::uint16_t i = 0; i < 16; ++i)
        sixteen.push_back(
            Beats{static_cast<std::uint16_t>(2 * i), static_cast<std::uint16_t>(2 * i + 2)});
    Settings full = take_with_variations(sixteen);
    const Settings before = full;
    const auto refused = player::add_variation(full, Beats{1, 3}); // overlaps, covers none
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "Too many individual regions");
    EXPECT_EQ(full, before);
    // The limit applies to the list after covered regions are gone. {0, 4} removes {0, 2} and {2,
    // 4}, so 16 - 2 + 1 = 15 remain, and the number follows the last entry's 25.
    ASSERT_TRUE(player::add_variation(full, Beats{0, 4}).has_value()); // covers two
    EXPECT_EQ(full.variations.size(), 15u);
    EXPECT_EQ(full.variations.back(), (Variation{Beats{0, 4}, 26}));
}

TEST(Document, SetChartTextKeepsVariationsOnlyForTheSameText) {
    Settings take = take_with_variations({{0, 4}});
    player::set_chart_text(take, "Am7 | D7 | Fmaj7 | E7");
    EXPECT_EQ(take.variations.size(), 1u);
    // One trailing space is enough to count as a new text: the comparison ignores no whitespace,
    // and the variations are dropped.
    player::set_chart_text(take, "Am7 | D7 | Fmaj7 | E7 ");
    EXPECT_TRUE(take.variations.empty());
    EXPECT_EQ(take.chart, "Am7 | D7 | Fmaj7 | E7 ");
}

// A style set on the take wins over the one its scene names; without it the scene's style is used.
TEST(Document, ResolveStyleIdGoesThroughTheCatalogue) {
    Settings take = player::new_settings(profile());
    EXPECT_EQ(player::resolve_style_id(take, profile().scenes), "funk");
    take.scene = 2;
    EXPECT_EQ(player::resolve_style_id(take, profile().scenes), "modern-hip-hop");
    take.style = arranger::BuiltinStyle::Swing;
    EXPECT_EQ(player::resolve_style_id(take, profile().scenes),
              std::string(arranger::style_id_text(arranger::BuiltinStyle::Swing)));
    take.style = arranger::BuiltinStyle::ModernHipHop;
    take.scene = 0;
    EXPECT_EQ(player::resolve_style_id(take, profile().scenes), "modern-hip-hop");
    // The style is still set here, but a scene index past the three scenes gives no result at all.
    // The index is thus checked even when the scene's style isn't needed.
    take.scene = 3;
    EXPECT_EQ(player::resolve_style_id(take, profile().scenes), std::nullopt);
}

// Drums accept only the direct patch, with channel levels from -60 to 12 dB and pan from -100 to
// 100. The other roles tested may use a factory or user patch but must leave the kit channels at
// their defaults.
TEST(Document, ValidateSoundByRole) {
    const auto drum_channel = [](std::int8_t db, std::int8_t pan) {
        Sound s;
        // Both flags are set so that even drum_channel(0, 0) differs from a default channel; the
        // keys row relies on that to be refused.
        s.kit.channels[2] = Channel{db, pan, true, true};
        return s;
    };
    Sound factory;
    factory.patch = rack::FactoryPatch{"Studio DI"};
    Sound bypassed_factory = factory;
    bypassed_factory.bypass = true;
    Sound muted;
    muted.kit.channels[5].mute = true;
    Sound bad_name;
    bad_name.patch = rack::FactoryPatch{"Tab\tname"};
    Sound user;
    user.patch = rack::UserPatch{};
    const struct {
        const char* name;
        Sound sound;
        PartRole role;
        bool valid;
    } cases[] = {
        {"drums direct", Sound{}, PartRole::Drums, true},
        {"drums factory", factory, PartRole::Drums, false},
        {"drums user", user, PartRole::Drums, false},
        {"drums -60 dB pan 100", drum_channel(-60, 100), PartRole::Drums, true},
        {"drums 12 dB pan -100", drum_channel(12, -100), PartRole::Drums, true},
        {"drums 13 dB", drum_channel(13, 0), PartRole::Drums, false},
        {"drums -61 dB", drum_channel(-61, 0), PartRole::Drums, false},
        {"drums pan -101", drum_channel(0, -101), PartRole::Drums, false},
        {"bass factory bypassed", bypassed_factory, PartRole::Bass, true},
        {"bass user", user, PartRole::Bass, true},
        {"bass any channel set", muted, PartRole::Bass, false},
        {"keys drum channel", drum_channel(0, 0), PartRole::Keys, false},
        {"guitar bad program name", bad_name, PartRole::Guitar, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(player::validate_sound(c.sound, c.role), c.valid) << c.name;
}

TEST(Document, KitChannelsEqualComparesAPrefix) {
    std::vector<Channel> a(6), b(6);
    // Index 3 is the fourth channel, so a count of 3 compares indexes 0 to 2 and misses the
    // difference, while a count of 4 reaches it.
    b[3].solo = true;
    EXPECT_TRUE(player::kit_channels_equal(a, b, 0));
    EXPECT_TRUE(player::kit_channels_equal(a, b, 3));
    EXPECT_FALSE(player::kit_channels_equal(a, b, 4));
    EXPECT_FALSE(player::kit_channels_equal(a, a, 7)); // past the lists: not equal, no read
    // A count of the whole list compares every channel, the last one too.
    std::vector<Channel> c = a;
    EXPECT_TRUE(player::kit_channels_equal(a, c, 6));
    c[5].mute = true;
    EXPECT_FALSE(player::kit_channels_equal(a, c, 6));
    EXPECT_TRUE(player::kit_channels_equal(a, c, 5));
}

// Each of the three sounds differs from the default in a single setting, so a comparison that
// skipped the bypass, the channels or the patch would fail here.
TEST(Document, SoundIsDefaultOnlyWhenNothingIsSet) {
    EXPECT_TRUE(player::sound_is_default(Sound{}));
    Sound bypass;
    bypass.bypass = true;
    Sound pan;
    pan.kit.channels[0].pan = -1;
    Sound factory;
    factory.patch = rack::FactoryPatch{"Studio DI"};
    for (const Sound& s : {bypass, pan, factory})
        EXPECT_FALSE(player::sound_is_default(s));
}

// Limits are tested on both sides where they matter: tempo 40 to 220, scene 0 to 2, at most 16
// variations. The blank chart includes U+3000, a wide space outside ASCII, so blankness isn't
// judged by ASCII spaces alone. The sixteen resized variations are identical and still pass:
// ranges are left to validate_document. The sound is judged by the profile's role, so a changed
// kit channel is refused for bass.
TEST(Document, ValidateTakeControls) {
    const auto with = [](auto change) {
        Settings take = player::new_settings(profile());
        change(take);
        return take;
    };
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        Settings take;
        bool valid;
    } cases[] = {
        {"new", with([](Settings&) {}), true},
        {"tempo 39", with([](Settings& t) { t.bpm = 39; }), false},
        {"tempo 40", with([](Settings& t) { t.bpm = 40; }), true},
        {"tempo 220", with([](Settings& t) { t.bpm = 220; }), true},
        {"tempo 221", with([](Settings& t) { t.bpm = 221; }), false},
        {"blank chart", with([](Settings& t) { t.chart = "  \xE3\x80\x80\n"; }), false},
        {"chart 2049 bytes", with([](Settings& t) { t.chart = "C" + std::string(2048, ' '); }),
         false},
        {"scene 2", with([](Settings& t) { t.scene = 2; }), true},
        {"scene 3", with([](Settings& t) { t.scene = 3; }), false},
        {"density NaN", with([](Settings& t) { t.density = nan; }), false},
        {"effort 1.01", with([](Settings& t) { t.effort = 1.01f; }), false},
        {"balance -0.1", with([](Settings& t) { t.shaping.balance = -0.1f; }), false},
        {"ring 0", with([](Settings& t) { t.shaping.ring = 0.0f; }), true},
        {"16 variations", with([](Settings& t) { t.variations.resize(16); }), true},
        {"17 variations", with([](Settings& t) { t.variations.resize(17); }), false},
        {"bad sound", with([](Settings& t) { t.sound.kit.channels[0].db = 1; }), false},
        {"last style", with([](Settings& t) { t.style = arranger::BuiltinStyle::World; }), true},
        // Values only a cast can make: they have no name to be stored under.
        {"style byte 54",
         with([](Settings& t) { t.style = static_cast<arranger::BuiltinStyle>(54); }), false},
        {"hand byte 4", with([](Settings& t) { t.hand = static_cast<player::HandPosition>(4); }),
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(player::validate_take_controls(c.take, profile()), c.valid) << c.name;
}

// Version, role and level come first, then each take in turn: controls, chart, regions. Only the
// first failure is reported.
TEST(Document, ValidateDocumentReportsTheFirstFailure) {
    const auto with = [](auto change) {
        player::Document doc = player::new_document(profile());
        change(doc);
        return doc;
    };
    const struct {
        const char* name;
        player::Document doc;
        const char* error; // empty: valid
    } cases[] = {
        {"version 2", with([](auto& d) { d.version = 2; }), "Incompatible performance"},
        {"wrong role", with([](auto& d) { d.role = PartRole::Drums; }), "Incompatible performance"},
        {"level NaN", with([](auto& d) { d.level = std::numeric_limits<float>::quiet_NaN(); }),
         "Incompatible performance"},
        {"level 1", with([](auto& d) { d.level = 1.0f; }), ""},
        {"second take controls", with([](auto& d) { d.takes[1].bpm = 10; }), "Invalid controls"},
        {"chart message", with([](auto& d) { d.takes[0].chart = "C | Xyz"; }),
         "invalid chord: invalid root: Xyz"},
        {"region at the end", with([](auto& d) {
             // The default chart has four bars of four beats, so its end is beat 16. A region may
             // end exactly there, while 17 is refused.
             d.takes[0].variations = {{Beats{12, 16}, 1}};
         }),
         ""},
        {"region past the end", with([](auto& d) {
             d.takes[0].variations = {{Beats{12, 17}, 1}};
         }),
         "Region outside the chart"},
        {"empty region", with([](auto& d) {
             // An empty region gets the same message as one past the end, and it is found in the
             // second take too.
             d.takes[1].variations = {{Beats{3, 3}, 1}};
         }),
         "Region outside the chart"},
        {"first take checked whole first", with([](auto& d) {
             d.takes[0].variations = {{Beats{0, 20}, 1}};
             // Both takes are now wrong. The region message shows that the first take is checked
             // through to its regions before the second take's controls are looked at.
             d.takes[1].bpm = 10;
         }),
         "Region outside the chart"},
    };
    for (const auto& c : cases) {
        const auto r = player::validate_document(c.doc, profile());
        EXPECT_EQ(r ? std::string() : r.error().message(), c.error) << c.name;
        // The chart's refusal is kept as the reader's error, not as its text.
        if (!r) {
            // The typed error must be present for the chart row and absent for all other refusals.
            // The string_view makes this compare characters; two plain char pointers would compare
            // addresses.
            EXPECT_EQ(r.error().get<player::ChartError>() != nullptr,
                      std::string_view(c.name) == "chart message")
                << c.name;
        }
    }
}

// The uid must be 32 lowercase hex digits. The name needs a visible character, no control
// characters and at most 256 bytes, while the vendor may be empty. Base64 text must carry its
// padding.
TEST(Document, ValidateInsertState) {
    const player::InsertState good{
        "0123456789abcdef0123456789abcdef", "Plate", "", true, "AAEC", ""};
    const auto with = [&](auto change) {
        player::InsertState s = good;
        change(s);
        return s;
    };
    const struct {
        const char* name;
        player::InsertState state;
        // Bounds the two base64 texts together, counted as encoded characters: "AAEC" and "Zg=="
        // make 4 + 4 = 8, which passes at 8 and fails at 7. Counted as decoded bytes, 3 + 1 = 4
        // would pass both.
        std::size_t limit;
        bool valid;
    } cases[] = {
        {"good, empty vendor", good, 100, true},
        {"uppercase uid", with([](auto& s) { s.uid[3] = 'A'; }), 100, false},
        {"uid of 31", with([](auto& s) { s.uid.pop_back(); }), 100, false},
        {"blank name", with([](auto& s) { s.name = " \xE3\x80\x80 "; }), 100, false},
        {"name with a tab", with([](auto& s) { s.name = "Pl\tate"; }), 100, false},
        {"empty name", with([](auto& s) { s.name.clear(); }), 100, false},
        {"name of 256", with([](auto& s) { s.name = std::string(256, 'n'); }), 100, true},
        {"name of 257", with([](auto& s) { s.name = std::string(257, 'n'); }), 100, false},
        {"vendor with U+0085", with([](auto& s) { s.vendor = "V\xC2\x85"; }), 100, false},
        {"base64 without padding", with([](auto& s) { s.controller_base64 = "Zg"; }), 100, false},
        {"texts at the limit", with([](auto& s) { s.controller_base64 = "Zg=="; }), 8, true},
        {"texts past the limit", with([](auto& s) { s.controller_base64 = "Zg=="; }), 7, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(player::validate_insert_state(c.state, c.limit), c.valid) << c.name;
}

} // namespace

#include <gtest/gtest.h>

#include <string>

#include "../guitar/guitar_fixtures.hpp"
#include "arranger/accompaniment/band/guitar_capture.hpp"
#include "arranger/accompaniment/guitar_data/capture_validation.hpp"
#include "band_fixtures.hpp"
#include "two_sections.hpp"

namespace arranger {
namespace {

using testing::Band;
using testing::band;

BandSettings guitar_settings() {
    GenerationOptions options = default_generation_options();
    options.slow_practice = 1;
    options.guitar = guitar_fixtures::catalog_options(4);
    return {{"a", SectionStyle{"pop", std::nullopt, options}},
            {"b", SectionStyle{"pop", std::nullopt, options}}};
}

const SectionStyle band_style{"pop", std::nullopt, default_generation_options()};

std::expected<AccompanimentPlan, std::string> compose(const Band& b, const BandSettings& settings,
                                                      const AccompanimentPlan* previous) {
    auto decision = check_guitar_lock(b.performed, band_style, settings, previous, b.working);
    if (!decision)
        return std::unexpected(decision.error());
    if (auto* keep = std::get_if<KeepWithoutGuitar>(&*decision))
        return keep->plan;
    auto sources = capture_band_guitar(b.song, b.performed, band_style, settings, false, previous);
    if (!sources)
        return std::unexpected(sources.error());
    return finish_band_guitar(b.performed, band_style, settings, false, *sources, previous,
                              b.working);
}

std::string outcome(const std::expected<AccompanimentPlan, std::string>& r) {
    return r ? "ok" : r.error();
}

TEST(BandGuitar, CapturesEachSourceOnceAndFinishes) {
    const Band b = band();
    auto plan = compose(b, guitar_settings(), nullptr);
    ASSERT_TRUE(plan.has_value()) << plan.error();
    ASSERT_TRUE(plan->guitar_capture.has_value());
    const CapturedGuitar& capture = *plan->guitar_capture;
    // A is played twice and captured once.
    EXPECT_EQ(capture.canonical_sources.size(), 2u);
    EXPECT_EQ(capture.segments.size(), 3u);
    EXPECT_EQ(capture.part, 1);
    EXPECT_EQ(plan->schema_version, section_source_schema);
    EXPECT_TRUE(validate_accompaniment_plan(*plan).has_value());
    EXPECT_EQ(testing::error_text(verify_captured_guitar_recomposition(capture, b.performed.song)),
              "<ok>");
    // A second run is identical.
    EXPECT_EQ(compose(b, guitar_settings(), nullptr), plan);
}

TEST(BandGuitar, AnAllNoChordSectionIsSilent) {
    const Band b = band({"C", "G", "C", "G", "N.C.", "N.C.", "N.C.", "N.C."});
    auto sources =
        capture_band_guitar(b.song, b.performed, band_style, guitar_settings(), false, nullptr);
    ASSERT_TRUE(sources.has_value()) << sources.error();
    const GuitarPerformance& silent = *sources->at("b").performance;
    EXPECT_TRUE(silent.notes.empty());
    EXPECT_FALSE(silent.rests.empty());
    EXPECT_FALSE(sources->at("a").performance->notes.empty());
}

TEST(BandGuitar, LockTexts) {
    const Band b = band();
    const auto previous = compose(b, guitar_settings(), nullptr);
    ASSERT_TRUE(previous.has_value()) << previous.error();

    BandSettings locked = guitar_settings();
    locked.at("a").options.guitar_locked = true;
    EXPECT_EQ(outcome(compose(b, locked, &*previous)), "ok");
    EXPECT_EQ(outcome(compose(b, locked, nullptr)),
              "The locked guitar source has no captured previous performance.");

    BandSettings switched_off = locked;
    switched_off.at("a").options.guitar.reset();
    EXPECT_EQ(outcome(compose(b, switched_off, &*previous)),
              "A disabled guitar source cannot preserve an enabled guitar lock.");

    BandSettings capo = locked;
    capo.at("a").options.guitar->capo = 2;
    EXPECT_EQ(outcome(compose(b, capo, &*previous)),
              "The locked guitar source has incompatible harmony, clock, tuning, physical limits "
              "or renderer. Unlock guitar before changing those inputs.");

    BandSettings all_off = locked;
    for (auto& entry : all_off)
        entry.second.options.guitar.reset();
    EXPECT_EQ(outcome(compose(b, all_off, &*previous)),
              "A guitar lock requires an enabled compatible captured guitar source; it cannot "
              "silently disable the locked part.");

    BandSettings recipe = guitar_settings();
    recipe.at("a").options.guitar->revision = 1;
    recipe.at("a").options.guitar->playing_mode = 8;
    recipe.at("a").options.alt_time = 1;
    EXPECT_EQ(outcome(compose(b, recipe, nullptr)),
              "Guitar does not yet support ALT TIME; choose normal time or disable guitar for "
              "this source. The existing song and tracks are retained.");
}

} // namespace
} // namespace arranger

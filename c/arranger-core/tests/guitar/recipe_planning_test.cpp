#include <gtest/gtest.h>

#include "arranger/strum/planner/admission/verifier.hpp"
#include "arranger/strum/planner/catalog/score/physical.hpp"
#include "arranger/strum/planner/planning/recipe.hpp"
#include "arranger/style/registry.hpp"

namespace arranger {
namespace {

const StyleManifest& registered(std::string_view id) {
    StyleId style_id;
    style_id.value = std::string(id);
    return **lookup_style(**builtin_style_registry(), style_id);
}

sequencer::Song default_chart(float tempo = 100.0f) {
    return *sequencer::build_default_song(tempo, {"Am7", "D7", "Fmaj7", "E7"});
}

TEST(RecipeGuitar, DefaultChartUnderPopIsVerified) {
    const auto p = plan_catalog_guitar(default_chart(), registered("pop"), GuitarOptions{});
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->schema_revision, 1u);
    EXPECT_EQ(p->policy_revision, 1u);
    EXPECT_EQ(p->spans.size(), 4u);
    EXPECT_FALSE(p->notes.empty());
    EXPECT_TRUE(verify_guitar_performance(*p));
    EXPECT_TRUE(reverify_guitar_admission(*p));
}

} // namespace
} // namespace arranger

/*
 * Checks how locked bass and drum seeds are carried from a previous plan into a new one, first for
 * a bare pair of seeds, then plan-wide, then section by section. check_sampled_source_locks runs
 * twice in the usual path: once without a previous plan to record the seeds, then on the next plan
 * with that result as the previous one. A lock is honoured only while the previous plan still
 * describes the same clock and source positions, so the refusals come from small changes to an
 * accepted plan.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "arranger/band/section_arrangement/plan.hpp"
#include "arranger/band/seed_locks.hpp"
#include "arranger/band/validation/plan.hpp"
#include "band_fixtures.hpp"

namespace arranger {
namespace {

using testing::error_text;
using testing::small_plan;

const std::string lock_prefix = "locked accompaniment is incompatible: ";

TEST(SeedLocks, ApplySeedLocks) {
    struct Case {
        const char* name;
        SeedLockFlags flags;
        std::optional<SectionSeeds> previous;
        std::string expected; // "bass,drum" or the error text
    };
    // The new seeds are 10 and 20, the previous ones 1 and 2, so the digits show where each half
    // came from: "10,2" is a new bass seed with a kept drum seed. A previous pair is required only
    // once a flag is set.
    const Case cases[] = {
        {"unlocked", {false, false}, std::nullopt, "10,20"},
        {"unlocked ignores the previous", {false, false}, SectionSeeds{1, 2}, "10,20"},
        {"bass locked", {true, false}, SectionSeeds{1, 2}, "1,20"},
        {"drum locked keeps the new bass", {false, true}, SectionSeeds{1, 2}, "10,2"},
        {"both locked", {true, true}, SectionSeeds{1, 2}, "1,2"},
        {"bass without previous",
         {true, false},
         std::nullopt,
         lock_prefix + "captured sampled-seed locks require a verifiable previous voice"},
        {"drum without previous",
         {false, true},
         std::nullopt,
         lock_prefix + "captured sampled-seed locks require a verifiable previous voice"},
    };
    for (const Case& c : cases) {
        // Success and failure both become one string, so a single table can hold seeds and error
        // texts alike.
        const auto r = apply_seed_locks(10, 20, c.flags, c.previous);
        const std::string got =
            r ? std::to_string(r->first) + "," + std::to_string(r->second) : r.error().message();
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(SeedLocks, PlanWideLocks) {
    AccompanimentPlan previous = small_plan();
    // The drum seed is the variation seed plus the offset, 1000 + 5 = 1005. That is the value a
    // drum lock must bring over below, while the bass keeps the new plan's own seed.
    previous.options.variation_seed = 1000;
    previous.options.drum_seed_offset = 5;

    // Unlocked: the plan's own seeds, the section-source stage, valid.
    auto fresh = check_sampled_source_locks(small_plan(), nullptr);
    ASSERT_TRUE(fresh.has_value()) << fresh.error().message();
    EXPECT_EQ(fresh->schema_version, section_source_schema);
    const SectionSeeds own = option_seeds(small_plan().options);
    // Both seeds are recorded even though nothing is locked, which gives a later plan something to
    // lock against.
    EXPECT_EQ(fresh->sampled_seed_locks, (SampledSeedLocks{own.first, own.second, {}, 1}));

    AccompanimentPlan locked = small_plan();
    locked.options.drums_locked = true;
    auto kept = check_sampled_source_locks(locked, &previous);
    ASSERT_TRUE(kept.has_value()) << kept.error().message();
    EXPECT_EQ(kept->sampled_seed_locks->bass_seed, own.first);
    EXPECT_EQ(kept->sampled_seed_locks->drum_seed, 1005u);

    // A previous plan's recorded seeds win over its options.
    AccompanimentPlan recorded = *check_sampled_source_locks(previous, nullptr);
    // The options of this plan still work out to 1005, so getting 77 shows that the recorded seed
    // is read first.
    recorded.sampled_seed_locks->drum_seed = 77;
    EXPECT_EQ(check_sampled_source_locks(locked, &recorded)->sampled_seed_locks->drum_seed, 77u);

    AccompanimentPlan longer = previous;
    // A single extra tick is enough to refuse the lock; the lengths must match exactly. The tempo
    // is changed on a separate copy so that each difference is tested alone.
    longer.length_ticks += 1;
    AccompanimentPlan faster = previous;
    faster.tempo_bpm = 101.0f;
    const std::string changed =
        lock_prefix + "locked sampled voice changed its global clock/source address space";
    EXPECT_EQ(error_text(check_sampled_source_locks(locked, nullptr)),
              lock_prefix + "locked sampled voice has no previous capture");
    EXPECT_EQ(error_text(check_sampled_source_locks(locked, &longer)), changed);
    EXPECT_EQ(error_text(check_sampled_source_locks(locked, &faster)), changed);

    // An invalid previous plan is refused with its own error.
    AccompanimentPlan broken = previous;
    broken.schema_version = 0;
    EXPECT_EQ(error_text(check_sampled_source_locks(locked, &broken)),
              "invalid song model: unsupported accompaniment schema version 0");
}

// The chart reader's four bars split into "a" and "b" at the given tick, played A, A, B.
std::expected<AccompanimentPlan, AccompanimentError>
arrangement(base::Tick split, const BandSettings& settings, const AccompanimentPlan* before) {
    sequencer::Song song = testing::default_song();
    song.sections = {{"a", "A", 0, split}, {"b", "B", split, 15360}};
    sequencer::PerformanceSequence sequence;
    sequence.steps = {{"s1", "a", 2}, {"s2", "b", 1}};
    return plan_section_arrangement(song, sequence, song.tempo_bpm, settings, before,
                                    SectionRoad::Practice);
}

// Both sections get the same seed and no locks. A test that needs a lock on one section sets it
// afterwards in the plan's section_styles.
BandSettings practice_settings(std::uint64_t seed) {
    GenerationOptions options = default_generation_options();
    options.slow_practice = 1;
    options.variation_seed = seed;
    return {{"a", SectionStyle{"pop", std::nullopt, options}},
            {"b", SectionStyle{"pop", std::nullopt, options}}};
}

TEST(SeedLocks, SectionLocks) {
    auto first = arrangement(7680, practice_settings(100), nullptr);
    ASSERT_TRUE(first.has_value()) << first.error().message();
    // The arrangement has to pass through this call once before it serves as the previous plan,
    // because this is where the seeds of "a" and "b" are recorded.
    auto previous = check_sampled_source_locks(*first, nullptr);
    ASSERT_TRUE(previous.has_value()) << previous.error().message();
    EXPECT_EQ(previous->sampled_seed_locks->section_seeds.size(), 2u);
    EXPECT_EQ(lookup_section_seeds(*previous, "a"), (SectionSeeds{100, 100}));

    AccompanimentPlan next = *first;
    // Both sections move to seed 500, so any 100 in the result must have come from the previous
    // plan through a lock.
    for (auto& entry : next.section_styles)
        entry.second.options.variation_seed = 500;
    next.section_styles.at("a").options.drums_locked = true;
    auto locked = check_sampled_source_locks(next, &*previous);
    ASSERT_TRUE(locked.has_value()) << locked.error().message();
    // Only the drum is locked: "a" keeps its new bass seed and the previous drum seed.
    EXPECT_EQ(locked->sampled_seed_locks->section_seeds.at("a"), (SectionSeeds{500, 100}));
    EXPECT_EQ(locked->sampled_seed_locks->section_seeds.at("b"), (SectionSeeds{500, 500}));
    // Unknown ids fall back to the plan-wide options.
    EXPECT_EQ(lookup_section_seeds(*locked, "zz"), option_seeds(locked->options));

    EXPECT_EQ(error_text(check_sampled_source_locks(next, nullptr)),
              lock_prefix + "locked sampled source has no previous capture");

    // Adds a bass lock on "b", which the previous plan built below never plays. The song there
    // still contains both sections, so it is the performance sequence that leaves "b" without a
    // mapping to lock against.
    AccompanimentPlan unmapped = next;
    unmapped.section_styles.at("b").options.bass_locked = true;
    sequencer::PerformanceSequence only_a;
    only_a.steps = {{"s1", "a", 1}};
    sequencer::Song song = testing::default_song();
    song.sections = {{"a", "A", 0, 7680}, {"b", "B", 7680, 15360}};
    auto without_b = plan_section_arrangement(song, only_a, song.tempo_bpm, practice_settings(100),
                                              nullptr, SectionRoad::Practice);
    ASSERT_TRUE(without_b.has_value()) << without_b.error().message();
    EXPECT_EQ(error_text(check_sampled_source_locks(unmapped, &*without_b)),
              lock_prefix + "locked sampled source has no previous canonical mapping");

    // The section moved by one tick on the source.
    AccompanimentPlan moved = *previous;
    // Section "a" is played twice, so both of its parts must shift together, from 0..7680 to
    // 1..7681. Moving start and end alike keeps the length, and the plan still validates, so the
    // refusal below comes from comparing it with the new plan and not from a malformed previous
    // one.
    for (sequencer::PerformedPart& part : moved.performed_parts)
        if (part.section_id == "a") {
            part.source_start += 1;
            part.source_end += 1;
        }
    ASSERT_TRUE(validate_accompaniment_plan(moved).has_value());
    EXPECT_EQ(error_text(check_sampled_source_locks(next, &moved)),
              lock_prefix + "locked sampled source clock/geometry changed");
}

TEST(SeedLocks, ChartCapturesDiffer) {
    ChartMeterCapture capture;
    capture.sources.emplace(
        "a", CapturedChartSource{{}, 1, sequencer::StylePulse::Triplet, 0, 7680, {7, 8}});
    // Each variant changes one field of the same capture: the revision, or one source's end from
    // 7680 to 7681. An absent capture equals another absent one but differs from a present one,
    // whichever side it is on.
    ChartMeterCapture other_revision = capture;
    other_revision.revision = 2;
    ChartMeterCapture other_source = capture;
    other_source.sources.at("a").end = 7681;
    EXPECT_FALSE(chart_captures_differ(std::nullopt, std::nullopt));
    EXPECT_TRUE(chart_captures_differ(capture, std::nullopt));
    EXPECT_TRUE(chart_captures_differ(std::nullopt, capture));
    EXPECT_FALSE(chart_captures_differ(capture, capture));
    EXPECT_TRUE(chart_captures_differ(capture, other_revision));
    EXPECT_TRUE(chart_captures_differ(capture, other_source));
}

} // namespace
} // namespace arranger

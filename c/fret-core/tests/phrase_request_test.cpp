/*
 * Checks what happens to a phrase before its search starts: validation of the request, the error
 * texts, the order in which steps are laid out and the estimate of the work. Requests are built
 * from lists of voicing counts, because most rules here depend on how many voicings a step has.
 * The work estimate is compared with both budgets before any transition is priced, and the last
 * test confirms this through arrange_phrase itself.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "fret/phrase/layout/ordering.hpp"
#include "fret/phrase/optimizer/driver.hpp"
#include "fret/phrase/request.hpp"
#include "fret_fixtures.hpp"

namespace {

using fret::ArrangementBudgets;
using fret::ArrangementError;
using fret::BudgetKind;
using fret::PhraseStep;

ArrangementBudgets canonical_budgets() {
    ArrangementBudgets b;
    b.candidate_edge_limit = 2'000'000;
    b.path_evaluation_limit = 16'000'000;
    return b;
}

// n distinct consistent voicings: two fretted strings walking up the neck.
std::vector<fret::FrettedVoicing> distinct_voicings(std::size_t n) {
    // The first string runs through frets 1 to 24 and the second moves up one fret after each run,
    // so i = 24 gives frets 1 and 2. Voicings repeat from 24 * 24 = 576 on, well above the 257
    // needed here.
    std::vector<fret::FrettedVoicing> out;
    for (std::size_t i = 0; i < n; ++i) {
        fret::StringFrets f{};
        f[0] = fret::StringFret::fretted(static_cast<std::uint8_t>(1 + i % 24));
        f[1] = fret::StringFret::fretted(static_cast<std::uint8_t>(1 + (i / 24) % 24));
        out.push_back(fret::check_fretted_voicing(fret_test::standard_guitar, f).value());
    }
    return out;
}

// Makes one unlocked step per count. A count of 0 gives a step without voicings, which the
// validation tests use on purpose.
std::vector<PhraseStep> steps_of(const std::vector<std::size_t>& counts) {
    std::vector<PhraseStep> steps;
    for (const std::size_t c : counts)
        steps.push_back({std::nullopt, distinct_voicings(c)});
    return steps;
}

// Folds success and failure into one string so that a table row needs a single expected value.
std::string validation_text(const std::vector<PhraseStep>& steps, const ArrangementBudgets& b,
                            std::size_t limit) {
    const auto r = fret::validate_phrase_request(steps, b, limit);
    return r ? std::string("ok") : r.error().message();
}

TEST(PhraseRequest, ValidationOrderAndTexts) {
    ArrangementBudgets too_many_edges = canonical_budgets();
    too_many_edges.candidate_edge_limit = 4'194'305;
    ArrangementBudgets too_many_paths = canonical_budgets();
    too_many_paths.path_evaluation_limit = 64'000'001;
    ArrangementBudgets at_limits = canonical_budgets();
    at_limits.candidate_edge_limit = 4'194'304;
    at_limits.path_evaluation_limit = 64'000'000;

    std::vector<PhraseStep> locked_past_end = steps_of({2, 1});
    // With two voicings the valid indices are 0 and 1, so 2 is the first one past the end; the
    // message calls it voicing 3.
    locked_past_end[0].locked = 2;
    std::vector<PhraseStep> budgets_first = steps_of({0});

    // Several rows break two rules at once to fix the order of the checks. The empty phrase also
    // has too large an edge limit and must report the missing steps, while the step without
    // voicings must report the budgets.
    const struct {
        const char* name;
        std::vector<PhraseStep> steps;
        ArrangementBudgets budgets;
        std::size_t limit;
        std::string text;
    } cases[] = {
        {"empty", {}, too_many_edges, 64, "Add a progression step before arranging"},
        {"64 steps pass", steps_of(std::vector<std::size_t>(64, 1)), canonical_budgets(), 64, "ok"},
        {"65 steps", steps_of(std::vector<std::size_t>(65, 1)), canonical_budgets(), 64,
         "A phrase has 65 steps; the limit is 64"},
        {"4097 constrained steps", steps_of(std::vector<std::size_t>(4097, 1)), canonical_budgets(),
         4096, "A constrained phrase has 4097 steps; the limit is 4096"},
        {"limits accepted", steps_of({1}), at_limits, 64, "ok"},
        {"edge limit", steps_of({1}), too_many_edges, 64,
         "Arrangement budgets exceed their supported bounds"},
        {"path limit", steps_of({1}), too_many_paths, 64,
         "Arrangement budgets exceed their supported bounds"},
        {"budgets before the steps", budgets_first, too_many_paths, 64,
         "Arrangement budgets exceed their supported bounds"},
        {"no voicings", steps_of({1, 0}), canonical_budgets(), 64,
         "Step 2 has no eligible voicings"},
        {"256 voicings pass", steps_of({256}), canonical_budgets(), 64, "ok"},
        {"257 voicings at the third step", steps_of({1, 1, 257}), canonical_budgets(), 64,
         "Step 3 has 257 voicings; the limit is 256"},
        {"locked past the end", locked_past_end, canonical_budgets(), 64,
         "The locked voicing 3 does not exist at step 1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(validation_text(c.steps, c.budgets, c.limit), c.text) << c.name;
}

TEST(PhraseRequest, ErrorTextsOfTheRemainingKinds) {
    using E = ArrangementError;
    // Errors store steps and voicings from 0 and print them from 1, so {1, 4} reads as step 2,
    // voicing 5. BudgetExceeded gives the work required and the limit, while BudgetReached gives
    // the progress made when a run stopped.
    const struct {
        ArrangementError error;
        const char* text;
    } cases[] = {
        {E{E::NoRoute{}}, "No route satisfies the supplied physical transition constraints"},
        {E{E::InvalidPhysicalPosition{"A fret exceeds the instrument range"}},
         "A fret exceeds the instrument range"},
        {E{E::InvalidVoicing{1, 4, fret::inconsistent_voicing_reason}},
         "Step 2, voicing 5: String frets and sounding pitches disagree or exceed their range"},
        {E{E::UnavailableVoicing{0, 2}},
         "Voicing 3 is unavailable or conflicts with the locked choice at step 1"},
        {E{E::SelectionLength{4, 3}}, "A selection needs 4 steps, received 3"},
        {E{E::Cancelled{}}, "Phrase arrangement was cancelled"},
        {E{E::BudgetExceeded{BudgetKind::CandidateEdges, 12, 11}},
         "This phrase requires 12 CandidateEdges evaluations; the configured limit is 11. No "
         "candidate set was silently reduced"},
        {E{E::BudgetReached{BudgetKind::PathSearch, 10, 10}},
         "Phrase arrangement reached the PathSearch budget (10/10); no partial result was "
         "applied"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.message(), c.text);
}

TEST(PhraseLayout, CyclicStartsAtTheSmallestStep) {
    const fret::EligibleLists eligible{{0, 1, 2, 3, 4}, {0, 1}, {0, 1}, {0, 1, 2, 3, 4, 5, 6}};
    const fret::PhraseLayout cyclic = fret::order_phrase_layout(4, eligible, true);
    // Steps 1 and 2 both have two voicings, and the earlier one wins the tie.
    EXPECT_EQ(cyclic.start_step, 1u);
    EXPECT_EQ(cyclic.order, (std::vector<std::size_t>{1, 2, 3, 0}));
    EXPECT_EQ(cyclic.transition_count, 4u);
    // In layout order the sizes are 2, 2, 7 and 5. The edges are 4 + 14 + 35 + 10 = 63, the last
    // term closing the cycle. The search runs once per start voicing: 2 * (2 + 14 + 35 + 5) = 112.
    EXPECT_EQ(fret::phrase_work(cyclic, eligible, true), (fret::PhraseWork{63, 112}));

    const fret::PhraseLayout linear = fret::order_phrase_layout(4, eligible, false);
    EXPECT_EQ(linear.start_step, 0u);
    EXPECT_EQ(linear.order, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(linear.transition_count, 3u);
    // Without a closing change both figures are 10 + 4 + 14 = 28, and the phrase keeps its own
    // order although step 0 is not the smallest.
    EXPECT_EQ(fret::phrase_work(linear, eligible, false), (fret::PhraseWork{28, 28}));
}

// A short cycle's search work: per start voicing, the second layer, each later pair of layers
// and the closing relaxation of the last layer, which a two-step cycle has too.
TEST(PhraseLayout, ShortCyclesCountTheirClosingRelaxation) {
    const struct {
        fret::EligibleLists eligible;
        fret::PhraseWork work;
    } cases[] = {
        {{{0, 1, 2}, {0, 1, 2, 3, 4}}, {30, 3 * (5 + 5)}},
        {{{0, 1}, {0, 1, 2}, {0, 1, 2, 3}}, {26, 2 * (3 + 3 * 4 + 4)}},
    };
    for (const auto& c : cases) {
        const std::size_t n = c.eligible.size();
        const fret::PhraseLayout layout = fret::order_phrase_layout(n, c.eligible, true);
        EXPECT_EQ(layout.start_step, 0u) << n;
        EXPECT_EQ(fret::phrase_work(layout, c.eligible, true), c.work) << n;
    }
}

TEST(PhraseLayout, WorkCheckAtAndPastItsLimits) {
    // Only the list lengths matter for the work, so every index can be 0. Three steps of 256
    // voicings give 2 * 256 * 256 = 131072.
    const fret::EligibleLists big(3, std::vector<std::size_t>(256, 0));
    const fret::PhraseLayout layout = fret::order_phrase_layout(3, big, false);
    EXPECT_EQ(fret::phrase_work(layout, big, false), (fret::PhraseWork{131'072, 131'072}));
    EXPECT_TRUE(fret::check_phrase_work(layout, big, canonical_budgets()).has_value());

    ArrangementBudgets b = canonical_budgets();
    // Both limits are inclusive: work equal to the budget passes, and one less on either side is
    // refused below.
    b.candidate_edge_limit = 131'072;
    b.path_evaluation_limit = 131'072;
    EXPECT_TRUE(fret::check_phrase_work(layout, big, b).has_value());

    b.candidate_edge_limit = 131'071;
    const auto edges = fret::check_phrase_work(layout, big, b);
    ASSERT_FALSE(edges.has_value());
    EXPECT_EQ(edges.error().message(),
              "This phrase requires 131072 CandidateEdges evaluations; the configured limit is "
              "131071. No candidate set was silently reduced");

    b.candidate_edge_limit = 131'072;
    // The edge budget fits again, so the refusal can come only from the path budget.
    b.path_evaluation_limit = 131'071;
    const auto paths = fret::check_phrase_work(layout, big, b);
    ASSERT_FALSE(paths.has_value());
    EXPECT_EQ(paths.error(), (ArrangementError{ArrangementError::BudgetExceeded{
                                 BudgetKind::PathSearch, 131'072, 131'071}}));
}

TEST(PhraseLayout, WorkCheckRunsBeforeAnyTransitionCost) {
    // Only the up-front check can refuse this: the edge builder would count to the limit first.
    ArrangementBudgets b = canonical_budgets();
    b.candidate_edge_limit = 3;
    const auto r = fret::arrange_phrase(steps_of({2, 2}), b, 64);
    ASSERT_FALSE(r.has_value());
    // Two steps of two voicings need 4 edges. BudgetExceeded carries that full figure, whereas a
    // builder stopped while counting would report BudgetReached.
    EXPECT_EQ(r.error(), (ArrangementError{
                             ArrangementError::BudgetExceeded{BudgetKind::CandidateEdges, 4, 3}}));
}

} // namespace

/*
 * Prepares the data the path search runs on: profiles and eligible voicings per step, then one
 * cost table per transition. Repeated work is avoided at two levels. A step equal to an earlier
 * one copies its profiles and records it in first_equal, and that link lets transitions between
 * equal pairs of steps share prices, or whole finished tables when they also have the same place.
 * Reused pairs still count against the edge budget, so reuse does not change when the limit is
 * hit.
 */
#include "fret/phrase/tables/edges.hpp"

#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "fret/phrase/transition/explanation.hpp"

namespace fret {

namespace {

// A chord that comes back brings the same candidates: such steps are profiled and priced once.
std::uint64_t step_key(const PhraseStep& step) {
    // Each value is xored in and then multiplied, so order matters; unsigned overflow simply
    // wraps. The key just narrows the search, and same_step settles equality.
    std::uint64_t h = 14695981039346656037ULL;
    const auto mix = [&h](std::uint64_t v) {
        h ^= v;
        h *= 1099511628211ULL;
    };
    // Adding one keeps a lock on voicing 0 apart from no lock.
    mix(step.locked ? *step.locked + 1 : 0);
    mix(step.voicings.size());
    for (const FrettedVoicing& v : step.voicings)
        for (std::size_t s = 0; s < 6; ++s) {
            mix(v.pitches[s] ? *v.pitches[s] + 1U : 0U);
            mix(v.frets[s].is_fretted() ? v.frets[s].fret + 3U
                                        : static_cast<std::uint8_t>(v.frets[s].kind));
        }
    return h;
}

bool same_step(const PhraseStep& a, const PhraseStep& b) {
    return a.locked == b.locked && a.voicings == b.voicings;
}

} // namespace

std::expected<CandidateSets, ArrangementError>
build_candidate_sets(const std::vector<PhraseStep>& steps, const ArrangementBudgets& budgets) {
    CandidateSets sets;
    sets.profiles.reserve(steps.size());
    sets.eligible.reserve(steps.size());
    sets.first_equal.reserve(steps.size());
    // A multimap, because different steps may hash to the same key. It holds first occurrences
    // alone, so steps A, B, A, B get first_equal 0, 1, 0, 1.
    std::unordered_multimap<std::uint64_t, std::size_t> seen;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const PhraseStep& step = steps[i];
        const std::uint64_t key = step_key(step);
        std::optional<std::size_t> equal;
        for (auto [at, end] = seen.equal_range(key); at != end; ++at)
            if (same_step(steps[at->second], step)) {
                equal = at->second;
                break;
            }
        if (equal) {
            // The voicings were checked when the first occurrence was profiled. Copies let later
            // code index every step by its own number.
            sets.profiles.push_back(sets.profiles[*equal]);
            sets.eligible.push_back(sets.eligible[*equal]);
            sets.first_equal.push_back(*equal);
            continue;
        }
        std::vector<VoicingProfile> profiles;
        profiles.reserve(step.voicings.size());
        for (std::size_t v = 0; v < step.voicings.size(); ++v) {
            // Voicings that a lock rules out are checked as well.
            if (!check_voicing_consistency(step.voicings[v]))
                return std::unexpected(ArrangementError{
                    ArrangementError::InvalidVoicing{i, v, inconsistent_voicing_reason}});
            profiles.push_back(profile_voicing(step.voicings[v], budgets));
        }
        std::vector<std::size_t> eligible;
        // Profiles keep every voicing, so an eligible entry is a direct index into them.
        if (step.locked) {
            eligible.push_back(*step.locked);
        } else {
            for (std::size_t v = 0; v < step.voicings.size(); ++v)
                eligible.push_back(v);
        }
        sets.profiles.push_back(std::move(profiles));
        sets.eligible.push_back(std::move(eligible));
        sets.first_equal.push_back(i);
        seen.emplace(key, i);
    }
    return sets;
}

namespace {

// An empty admission callable refuses nothing: calling it would throw.
std::expected<PhraseEdges, ArrangementError> build_edges(const CandidateSets& sets,
                                                         const PhraseLayout& layout,
                                                         const ArrangementBudgets& budgets,
                                                         const TransitionAdmission* admission,
                                                         const TransitionPlacement* placement) {
    const std::size_t n = sets.eligible.size();
    PhraseEdges edges;
    if (n == 0)
        return edges;
    edges.tables.reserve(layout.transition_count);
    const bool shared = sets.first_equal.size() == n;
    const bool asks = admission && *admission;
    // Whole tables can be reused just where a place is known, because admission may answer
    // differently for the same chords elsewhere.
    const bool placed = shared && asks && placement && *placement;
    const auto reached = [&] {
        return std::unexpected(ArrangementError{ArrangementError::BudgetReached{
            BudgetKind::CandidateEdges, budgets.candidate_edge_limit,
            budgets.candidate_edge_limit}});
    };
    // The costs before admission, per pair of first-equal steps, and the finished tables per
    // pair and place; the admission is asked again only where a transition lies elsewhere. A
    // pair is priced only once admitted somewhere: a refused pair's cost is never read.
    using Steps = std::pair<std::size_t, std::size_t>;
    using Price = std::optional<std::uint64_t>;
    std::map<Steps, std::vector<Price>> priced;
    std::map<std::pair<Steps, TransitionPlace>, std::size_t> finished;
    for (std::size_t t = 0; t < layout.transition_count; ++t) {
        const std::size_t from = t % n;
        const std::size_t to = (t + 1) % n;
        const std::vector<std::size_t>& sources = sets.eligible[from];
        const std::vector<std::size_t>& targets = sets.eligible[to];
        const std::size_t pairs = sources.size() * targets.size();
        // A looping A, B, A, B yields the pairs (0,1), (1,0), (0,1), (1,0): four transitions, two
        // price lists.
        const Steps equal = shared ? Steps{sets.first_equal[from], sets.first_equal[to]} : Steps{};
        std::optional<TransitionPlace> place;
        if (placed)
            place = (*placement)(from, to);
        if (place) {
            // Equal steps at an equal place are taken to get the same admission answers, so the
            // placement callable must tell apart places where admission differs.
            if (const auto done = finished.find({equal, *place}); done != finished.end()) {
                // The pair-by-pair walk below would stop at the limit inside this table.
                if (budgets.candidate_edge_limit - edges.evaluated < pairs)
                    return reached();
                edges.tables.push_back(edges.tables[done->second]);
                // The evaluated count never passes the limit, so the subtraction above cannot
                // wrap: at limit 20 with 12 used, 8 remain and a table of 9 pairs is refused.
                edges.evaluated += pairs;
                continue;
            }
        }
        EdgeTable table;
        table.width = targets.size();
        table.costs.reserve(pairs);
        std::vector<Price>* prices = nullptr;
        if (shared) {
            // Equal steps have equal eligible lists, so a list found here already has the right
            // size. Map nodes stay put, which keeps the pointer valid.
            auto [found, inserted] = priced.try_emplace(equal);
            if (inserted)
                found->second.resize(pairs);
            prices = &found->second;
        }
        std::size_t index = 0;
        for (const std::size_t k : sources) {
            const VoicingProfile& a = sets.profiles[from][k];
            for (const std::size_t j : targets) {
                if (edges.evaluated == budgets.candidate_edge_limit)
                    return reached();
                const VoicingProfile& b = sets.profiles[to][j];
                std::uint64_t cost = unreachable_cost;
                // Admission sees the real step numbers, not the first equal ones. A refused pair
                // stays unreachable.
                if (!asks || (*admission)(from, to, a.voicing, b.voicing)) {
                    if (prices == nullptr) {
                        cost = transition_cost(a, b, budgets);
                    } else {
                        Price& price = (*prices)[index];
                        if (!price)
                            price = transition_cost(a, b, budgets);
                        cost = *price;
                    }
                }
                // Moves on for refused pairs too, or later prices would land on the wrong pair.
                ++index;
                table.costs.push_back(cost);
                ++edges.evaluated;
            }
        }
        // The size before the push is the index this table is about to get.
        if (place)
            finished.emplace(std::pair{equal, *place}, edges.tables.size());
        edges.tables.push_back(std::move(table));
    }
    return edges;
}

} // namespace

std::expected<PhraseEdges, ArrangementError> build_phrase_edges(const CandidateSets& sets,
                                                                const PhraseLayout& layout,
                                                                const ArrangementBudgets& budgets) {
    // With no admission every pair is priced, and prices can still be shared between equal steps.
    return build_edges(sets, layout, budgets, nullptr, nullptr);
}

std::expected<PhraseEdges, ArrangementError> build_phrase_edges_with_timing(
    const CandidateSets& sets, const PhraseLayout& layout, const ArrangementBudgets& budgets,
    const TransitionAdmission& admission, const TransitionPlacement& placement) {
    return build_edges(sets, layout, budgets, &admission, &placement);
}

} // namespace fret

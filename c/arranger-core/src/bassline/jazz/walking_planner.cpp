#include "bassline/jazz/walking_planner.hpp"

#include <array>
#include <climits>
#include <cstdint>
#include <expected>
#include <utility>

#include "arranger/bassline/jazz/walking.hpp"

namespace arranger::detail {
namespace {

constexpr std::size_t max_steps = 65536;
constexpr int max_range = 36;
constexpr std::size_t max_states = max_range + 1;
// The states as whole groups of eight lanes, so that the compiler can take a step's minimum
// in vector registers without a remainder loop; lanes past the range stay unreachable.
constexpr std::size_t lanes = (max_states + 7) / 8 * 8;
// A step moves by at most seven semitones, so a state's predecessors lie in a window of 15.
constexpr int max_move = 7;
constexpr std::size_t window = 2 * max_move + 1;

// The most one step can add: a pitch 127 semitones from its target and off its class
// (2 x 127 + 24), reached by the widest move (4 x 7). No walk's total comes near 2^25, so
// plain 32-bit sums are exact, and a state no walk reaches can hold a cost above every real
// total without any sum of two such costs overflowing.
constexpr std::uint32_t max_step_cost = 2 * 127 + 24 + 4 * max_move;
static_assert(std::uint64_t{max_steps} * max_step_cost < (std::uint64_t{1} << 25));
constexpr std::int32_t unreachable = 1 << 29;
static_assert(std::int64_t{unreachable} * 2 + max_step_cost < INT32_MAX);

constexpr int distance(int a, int b) {
    return a > b ? a - b : b - a;
}

/// The cost of a move by (offset - max_move) semitones, unreachable where a move is not
/// allowed: after a passing step only a move by one or two semitones is.
using MoveCosts = std::array<std::int32_t, window>;
constexpr MoveCosts move_costs(bool after_passing) {
    MoveCosts costs{};
    for (int offset = 0; offset < static_cast<int>(window); ++offset) {
        const int d = distance(offset, max_move);
        const bool allowed = !after_passing || (d >= 1 && d <= 2);
        costs[static_cast<std::size_t>(offset)] = allowed ? 4 * d + (d == 0 ? 5 : 0) : unreachable;
    }
    return costs;
}
constexpr MoveCosts free_moves = move_costs(false);
constexpr MoveCosts moves_after_passing = move_costs(true);

} // namespace

std::optional<WalkingPlan> plan_walking_pitches_costed(std::span<const std::uint8_t> targets,
                                                       std::span<const std::uint16_t> masks,
                                                       const std::vector<bool>& passing,
                                                       std::uint8_t low, std::uint8_t high) {
    const std::size_t n = targets.size();
    if (high < low || high - low > max_range || high > 127 || n > max_steps || masks.size() != n ||
        passing.size() != n) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (targets[i] > 127 || masks[i] < 1 || masks[i] > 4095)
            return std::nullopt;
    }
    if (n == 0)
        return WalkingPlan{};

    // A state is a pitch of the range, by its offset from `low`; a pitch a step may not take,
    // or that no walk reaches, costs `unreachable`. The costs of the previous step are kept
    // with max_move unreachable cells on either side, so that every state's window of
    // predecessors is a plain slice of it. Every step keeps where each state came from until
    // the walk back.
    const std::size_t width = static_cast<std::size_t>(high - low) + 1;
    using Costs = std::array<std::int32_t, lanes + 2 * max_move>;
    Costs prev_cost;
    prev_cost.fill(unreachable);
    std::array<std::int32_t, lanes> best{};
    std::array<std::int32_t, lanes> from{};
    std::vector<std::uint8_t> came_from(n * width);

    for (std::size_t i = 0; i < n; ++i) {
        const bool free_choice = passing[i] && i + 1 != n;
        const int target = targets[i];
        if (i == 0) {
            best.fill(0);
        } else {
            // The cheapest predecessor of every state at once: offsets in ascending pitch
            // order, and only a strictly lower total replaces, so on equal cost the lower
            // pitch stays.
            const MoveCosts& moves = passing[i - 1] ? moves_after_passing : free_moves;
            best.fill(unreachable);
            from.fill(0);
            for (std::size_t offset = 0; offset < window; ++offset) {
                const std::int32_t move = moves[offset];
                const auto moved = static_cast<std::int32_t>(offset);
                for (std::size_t w = 0; w < lanes; ++w) {
                    const std::int32_t total = prev_cost[w + offset] + move;
                    const bool lower = total < best[w];
                    best[w] = lower ? total : best[w];
                    from[w] = lower ? moved : from[w];
                }
            }
        }
        bool reached = false;
        std::uint8_t* step_from = came_from.data() + i * width;
        for (std::size_t w = 0; w < width; ++w) {
            const int k = low + static_cast<int>(w);
            std::int32_t cost = unreachable;
            const bool allowed = free_choice || ((masks[i] >> (k % 12)) & 1U) != 0;
            if (allowed && best[w] < unreachable) {
                cost = best[w] + 2 * distance(k, target) + (k % 12 == target % 12 ? 0 : 24);
                if (i > 0)
                    step_from[w] =
                        static_cast<std::uint8_t>(static_cast<int>(w) + from[w] - max_move);
                reached = true;
            }
            prev_cost[max_move + w] = cost;
        }
        if (!reached)
            return std::nullopt;
    }

    std::size_t chosen = 0;
    for (std::size_t w = 1; w < width; ++w) {
        if (prev_cost[max_move + w] < prev_cost[max_move + chosen])
            chosen = w;
    }
    WalkingPlan plan;
    plan.cost = static_cast<std::uint32_t>(prev_cost[max_move + chosen]);
    plan.pitches.resize(n);
    for (std::size_t i = n; i-- > 0;) {
        plan.pitches[i] = static_cast<std::uint8_t>(low + chosen);
        chosen = came_from[i * width + chosen];
    }
    return plan;
}

} // namespace arranger::detail

namespace arranger {

std::expected<std::vector<std::uint8_t>, BassLineError>
plan_walking_pitches(std::span<const std::uint8_t> targets, std::span<const std::uint16_t> masks,
                     const std::vector<bool>& passing, std::uint8_t low, std::uint8_t high) {
    auto plan = detail::plan_walking_pitches_costed(targets, masks, passing, low, high);
    if (!plan)
        return std::unexpected(BassLineError::no_bass_position());
    return std::move(plan->pitches);
}

} // namespace arranger

#include "bassline/jazz/walking_planner.hpp"

#include <array>
#include <expected>
#include <limits>
#include <utility>

#include "arranger/bassline/jazz/walking.hpp"

namespace arranger::detail {
namespace {

constexpr std::size_t max_steps = 65536;
constexpr int max_range = 36;
constexpr std::size_t max_states = max_range + 1;
constexpr std::uint32_t cost_max = std::numeric_limits<std::uint32_t>::max();

std::uint32_t add_saturating(std::uint32_t a, std::uint32_t b) {
    std::uint32_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? cost_max : r;
}

int distance(int a, int b) {
    return a > b ? a - b : b - a;
}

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

    // Every step keeps its states (ascending pitch) until the walk back; only the costs of the
    // previous step are needed while searching, so they live in two rolling layers.
    const std::size_t width = static_cast<std::size_t>(high - low) + 1;
    std::vector<std::uint8_t> state_pitch(n * max_states);
    std::vector<std::uint8_t> state_prev(n * max_states);
    std::vector<std::uint8_t> state_count(n);
    std::array<std::uint32_t, max_states> prev_cost{};
    std::array<std::uint32_t, max_states> cur_cost{};

    for (std::size_t i = 0; i < n; ++i) {
        const bool last = i + 1 == n;
        const bool free_choice = passing[i] && !last;
        const int target = targets[i];
        std::uint8_t count = 0;
        const std::size_t base = i * max_states;
        const std::size_t prev_base = base - (i == 0 ? 0 : max_states);
        const std::uint8_t prev_count = i == 0 ? 0 : state_count[i - 1];
        const bool after_passing = i > 0 && passing[i - 1];
        // Predecessors are in ascending pitch order and only those within 7 semitones may
        // precede k, so the scan covers that window; its start only moves up as k does.
        std::uint8_t window_start = 0;
        for (std::size_t w = 0; w < width; ++w) {
            const int k = low + static_cast<int>(w);
            while (window_start < prev_count && state_pitch[prev_base + window_start] + 7 < k) {
                ++window_start;
            }
            if (!free_choice && ((masks[i] >> (k % 12)) & 1U) == 0)
                continue;
            const std::uint32_t local = static_cast<std::uint32_t>(
                2 * distance(k, target) + (k % 12 == target % 12 ? 0 : 24));
            std::uint32_t cost = local;
            std::uint8_t winner = 0;
            if (i > 0) {
                bool found = false;
                std::uint32_t best = 0;
                for (std::uint8_t s = window_start; s < prev_count; ++s) {
                    const int p = state_pitch[prev_base + s];
                    if (p > k + 7)
                        break;
                    const int d = distance(k, p);
                    if (after_passing && (d < 1 || d > 2))
                        continue;
                    const std::uint32_t step = static_cast<std::uint32_t>(4 * d + (d == 0 ? 5 : 0));
                    const std::uint32_t total = add_saturating(prev_cost[s], step);
                    // Strictly lower only: on equal cost the lower pitch, met first, stays.
                    if (!found || total < best) {
                        found = true;
                        best = total;
                        winner = s;
                    }
                }
                if (!found)
                    continue;
                cost = add_saturating(local, best);
            }
            state_pitch[base + count] = static_cast<std::uint8_t>(k);
            state_prev[base + count] = winner;
            cur_cost[count] = cost;
            ++count;
        }
        if (count == 0)
            return std::nullopt;
        state_count[i] = count;
        prev_cost = cur_cost;
    }

    const std::uint8_t last_count = state_count[n - 1];
    std::uint8_t chosen = 0;
    for (std::uint8_t s = 1; s < last_count; ++s) {
        if (prev_cost[s] < prev_cost[chosen])
            chosen = s;
    }
    WalkingPlan plan;
    plan.cost = prev_cost[chosen];
    plan.pitches.resize(n);
    for (std::size_t i = n; i-- > 0;) {
        plan.pitches[i] = state_pitch[i * max_states + chosen];
        chosen = state_prev[i * max_states + chosen];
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

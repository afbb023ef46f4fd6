#pragma once
// The physical description of one drummer at one kit: recovery and travel times, the hi-hat
// and choke timing, which limbs may play which piece, and how much work one planning or
// verification run may spend.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "arranger/records/errors.hpp"
#include "base/error.hpp"
#include "base/ticks.hpp"
#include "sequencer/song_error.hpp"
#include "sequencer/timing/entry/clock.hpp"

namespace arranger {

inline constexpr std::size_t kit_place_count = 7;
using TravelMatrix = std::array<std::array<std::uint16_t, kit_place_count>, kit_place_count>;

struct KitPoint {
    std::int16_t x = 0;
    std::int16_t y = 0;
};
using KitPlaceGrid = std::array<KitPoint, kit_place_count>;

/// The seven kit places: 0 (0, 1), 1 (1, 0), 2 (1, 1), 3 (2, 1), 4 (3, 0), 5 (3, 2), 6 (2, 3).
[[nodiscard]] KitPlaceGrid default_kit_place_grid();
/// (|dx| + |dy|) x 12 ms between two places of the grid; 0 for an index outside it.
[[nodiscard]] std::uint16_t drum_kit_travel_cost(const KitPlaceGrid& grid, std::size_t from,
                                                 std::size_t to);
[[nodiscard]] std::array<std::uint16_t, kit_place_count>
drum_kit_travel_row(const KitPlaceGrid& grid, std::size_t from);

inline constexpr std::uint64_t max_drum_work_budget = 64'000'000;
inline constexpr std::size_t max_drum_kit_events = 4096;

struct DrumKitModel {
    std::uint64_t work_budget = 4'000'000; // units per planning or verification run, 1..=64,000,000
    std::uint16_t hand_recovery_ms = 55; // ms between two starts of one hand (+ travel), 55..=1000
    std::uint16_t foot_recovery_ms = 70; // ms, pedal stroke to that foot's next claim, 70..=1000
    // ms between kit places; symmetric, zero diagonal, <= 500. All zero here (and refused by
    // the validation): default_drum_kit_model() fills it from the place grid.
    TravelMatrix travel_ms{};
    std::uint16_t pedal_change_ms = 35; // ms for a foot to move between the pedals, 1..=500
    std::uint16_t hi_hat_lead_ms = 20;  // ms the hi-hat state must be set before a stroke, 1..=500
    std::uint16_t hi_hat_hold_ms = 20;  // ms it must still hold after, 1..=1000
    std::uint16_t choke_ms = 50;        // ms a choke control occupies its hand, 1..=1000
    std::uint8_t ghost_gesture_velocity = 64; // strokes at or below may be optional, 1..=64
    bool double_kick = false;                 // piece 0 may also be played by Foot2
    bool hi_hat_state_undeclared = false;     // the setup declares no hi-hat pedal or state
    friend bool operator==(const DrumKitModel&, const DrumKitModel&) = default;
};

/// The defaults above with the travel matrix of the default place grid.
[[nodiscard]] DrumKitModel default_drum_kit_model();

/// Hands 0 and 1; feet 2 and 3. The feet work pedal 0 (hi-hat) and pedal 1 (piece 0).
enum class DrumLimb : std::uint8_t { Hand0 = 0, Hand1 = 1, Foot2 = 2, Foot3 = 3 };

[[nodiscard]] constexpr bool is_hand(DrumLimb limb) {
    return limb == DrumLimb::Hand0 || limb == DrumLimb::Hand1;
}

enum class StrokeClass : std::uint8_t { Required = 0, Optional = 1 };

/// The hi-hat obligation of one stroke. `tick` is 0 for the kinds that carry no tick.
struct HiHatDuty {
    enum class Kind : std::uint8_t { None = 0, Closed = 1, Open = 2, Pedal = 3, Untracked = 4 };
    Kind kind = Kind::None;
    base::Tick lead_start = 0;
    base::Tick tick = 0;
    base::Tick end = 0;
    friend bool operator==(const HiHatDuty&, const HiHatDuty&) = default;
};

inline constexpr std::uint8_t hi_hat_state_resource = 4;

/// One interval during which a stroke occupies a limb (resource 0..=3) or sets the hi-hat
/// state (resource 4). start == end is an instant.
struct StrokeClaim {
    std::uint64_t place = 0; ///< kit place, or pedal number for a foot; 0 for hi-hat claims
    base::Tick start = 0;
    base::Tick end = 0;
    std::uint8_t resource = 0;
    bool strike = false;    ///< a stroke of the limb rather than a foot holding the pedal
    std::uint8_t state = 0; ///< hi-hat state for resource 4: 0 closed, 1 open
    friend bool operator==(const StrokeClaim&, const StrokeClaim&) = default;
};

/// Four slots; their order only decides the order in which work is spent.
using StrokeClaims = std::array<std::optional<StrokeClaim>, 4>;

/// One stroke of a plan: the event's hi-hat duty, the event's index and the limb.
struct PlannedStroke {
    HiHatDuty hi_hat;
    std::size_t event = 0;
    DrumLimb limb = DrumLimb::Hand0;
    friend bool operator==(const PlannedStroke&, const PlannedStroke&) = default;
};

struct DrumKitError {
    enum class Kind : std::uint8_t {
        InvalidSetup,
        InvalidTimeline,
        TooManyEvents,
        HiHatUndeclared,
        UnsupportedChoke,
        NoWitness,
        WorkBudget,
        InvalidWitness,
        NoPlayableStrokes,
    };
    /// The detail of InvalidSetup, InvalidTimeline and InvalidWitness: its own text, or the
    /// song's, clock's or tempo ceiling's failure it passes on.
    using Detail = base::Cause<sequencer::SongError, sequencer::TimingError, AccompanimentError>;

    Kind kind = Kind::InvalidSetup;
    Detail detail = std::string();
    std::size_t event = 0; ///< event index of HiHatUndeclared, UnsupportedChoke, NoWitness

    [[nodiscard]] static DrumKitError invalid_setup(std::string_view t) {
        return {Kind::InvalidSetup, std::string(t), 0};
    }
    [[nodiscard]] static DrumKitError invalid_timeline(Detail d) {
        return {Kind::InvalidTimeline, std::move(d), 0};
    }
    [[nodiscard]] static DrumKitError too_many_events() { return of(Kind::TooManyEvents); }
    [[nodiscard]] static DrumKitError hi_hat_undeclared(std::size_t e) {
        return of(Kind::HiHatUndeclared, e);
    }
    [[nodiscard]] static DrumKitError unsupported_choke(std::size_t e) {
        return of(Kind::UnsupportedChoke, e);
    }
    [[nodiscard]] static DrumKitError no_witness(std::size_t e) { return of(Kind::NoWitness, e); }
    [[nodiscard]] static DrumKitError work_budget() { return of(Kind::WorkBudget); }
    [[nodiscard]] static DrumKitError invalid_witness(std::string_view t) {
        return {Kind::InvalidWitness, std::string(t), 0};
    }
    [[nodiscard]] static DrumKitError no_playable_strokes() { return of(Kind::NoPlayableStrokes); }

    [[nodiscard]] std::string message() const;
    friend bool operator==(const DrumKitError&, const DrumKitError&) = default;

private:
    [[nodiscard]] static DrumKitError of(Kind k, std::size_t e = 0) {
        return {k, std::string(), e};
    }
};

/// Work accounting of one run: charging adds a unit and fails once `used` exceeds `budget`.
struct WorkCounter {
    std::uint64_t used = 0;
    std::uint64_t budget = 0;
    [[nodiscard]] bool charge() {
        ++used;
        return used <= budget;
    }
};

} // namespace arranger

/*
 * Builds the instruments a take needs and passes them, with the score, to the audio side through
 * mailboxes. Preparation compares the wanted patch with the one on record and builds a set only
 * when they differ; publishing sends that set before the program that plays on it, and then
 * updates the record. Values the audio side has finished with are gathered in a list that the
 * caller frees later.
 */
#include "player/session/worker/handover.hpp"

#include <any>
#include <mutex>
#include <utility>

#include "handover/channel.hpp"

namespace player {

namespace {

const char* const port_closed = "Audio port closed";

} // namespace

// Empty when the record holds no LoadedPatch, which compares unequal to any wanted patch and so
// leads to a new set being built.
std::optional<rack::PatchSource> loaded_patch(AudioRuntime& runtime) {
    std::lock_guard lock(runtime.instrument_status->mutex);
    if (const auto* loaded = std::any_cast<LoadedPatch>(&runtime.instrument_status->record))
        return loaded->patch;
    return std::nullopt;
}

std::expected<AuditionSet, InstrumentError>
prepare_audition_bank(PartRole role, std::uint32_t sample_rate, const Sound& sound) {
    auto instrument = prepare_instrument(role, sample_rate, sound);
    if (!instrument)
        return std::unexpected(std::move(instrument.error()));
    AuditionSet bank;
    bank.instrument = std::move(*instrument);
    return bank;
}

// Playback and audition each get an instrument of their own, built from the same sound; if either
// fails, no set is returned.
std::expected<std::unique_ptr<InstrumentSet>, InstrumentError>
prepare_instrument_set(PartRole role, std::uint32_t sample_rate, const Sound& sound) {
    auto playback = prepare_instrument(role, sample_rate, sound);
    if (!playback)
        return std::unexpected(std::move(playback.error()));
    auto audition = prepare_audition_bank(role, sample_rate, sound);
    if (!audition)
        return std::unexpected(std::move(audition.error()));
    return std::make_unique<InstrumentSet>(
        InstrumentSet{std::move(*audition), std::move(*playback)});
}

// An empty optional means success with nothing to replace, because the wanted patch is loaded
// already.
std::expected<std::optional<PreparedInstrumentSet>, InstrumentError>
prepare_instruments_for_take(AudioRuntime& runtime, const Settings& take) {
    handover::collect_retired_values(runtime.instrument_producer);

    const Sound sound = runtime.insert_capable ? Sound{} : take.sound;
    // Only the patch decides whether to rebuild. A bypassed sound counts as a direct patch
    // whatever patch it names, and the kit mix travels with the program instead.
    const rack::PatchSource key =
        sound.bypass ? rack::PatchSource{rack::DirectPatch{}} : sound.patch;
    if (loaded_patch(runtime) == key)
        return std::optional<PreparedInstrumentSet>{};

    auto set = prepare_instrument_set(runtime.role, runtime.sample_rate, sound);
    if (!set)
        return std::unexpected(std::move(set.error()));
    return std::optional<PreparedInstrumentSet>{PreparedInstrumentSet{std::move(*set), key}};
}

std::expected<void, InstrumentError>
publish_to_audio(AudioRuntime& runtime, const std::shared_ptr<const PreparedScore>& score,
                 std::uint64_t revision, const KitMix& kit,
                 std::optional<PreparedInstrumentSet> set, RetiredValues& retired) {
    if (!score || score->role != runtime.role) {
        // The caller's mutex is held here, so the unused set goes to the retired list and is not
        // destroyed on the spot.
        if (set)
            retired.instruments.push_back(std::move(set->set));
        return std::unexpected(InstrumentError("Incorrect part for this instrument"));
    }

    if (set) {
        // Read before the exchange, which moves the set away.
        const std::uint32_t latency = instrument_latency(set->set->instrument);
        auto exchange =
            handover::exchange_mailbox_value(runtime.instrument_producer, std::move(set->set));
        // Kept before the result is checked, so that a value handed back is retired even when the
        // port is closed.
        if (exchange.displaced)
            retired.instruments.push_back(std::move(exchange.displaced));
        if (!exchange.published)
            return std::unexpected(InstrumentError(port_closed));
        runtime.status->latency.store(latency, std::memory_order_relaxed);
        std::lock_guard lock(runtime.instrument_status->mutex);
        // Recorded only after the set is published; recording it earlier would make the next take
        // skip instruments that never arrived.
        runtime.instrument_status->record = LoadedPatch{std::move(set->patch)};
    }

    handover::take_retired_values(runtime.program_producer, retired.programs);
    auto exchange = handover::exchange_mailbox_value(
        runtime.program_producer,
        std::make_unique<PlaybackProgram>(PlaybackProgram{kit, score, revision}));
    if (exchange.displaced)
        retired.programs.push_back(std::move(exchange.displaced));
    if (!exchange.published)
        return std::unexpected(InstrumentError(port_closed));
    return {};
}

} // namespace player

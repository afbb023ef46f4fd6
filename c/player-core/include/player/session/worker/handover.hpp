#pragma once
// The instrument hand-over: the session worker's side of the connection to the audio thread.
// For each prepared take it prepares the instruments that play it, only when the take's sound
// differs from the one already loaded, and publishes the instrument set and the playback
// program through the stream's two latest-value mailboxes. Nothing here waits for the audio
// thread; every value it gets back is freed on this side.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/model/document.hpp"
#include "player/parts/score.hpp"
#include "player/stream/render.hpp"

namespace player {

/// The patch of the instrument set last published on a stream. It lives in the runtime's
/// instrument status slot; an empty slot means nothing was published yet.
struct LoadedPatch {
    rack::PatchSource patch;
};

/// The patch recorded in the runtime's status slot, if any.
[[nodiscard]] std::optional<rack::PatchSource> loaded_patch(AudioRuntime& runtime);

/// An instrument set to publish, with the patch it was prepared for.
struct PreparedInstrumentSet {
    std::unique_ptr<InstrumentSet> set; // never null
    rack::PatchSource patch;
};

/// What a publication displaced, took back or refused. The caller frees it once it holds no
/// lock that others wait for: freeing instruments takes time.
struct RetiredValues {
    std::vector<std::unique_ptr<InstrumentSet>> instruments;
    std::vector<std::unique_ptr<PlaybackProgram>> programs;
};

/// A second, independent instrument for auditioning, with 16 empty voice slots.
[[nodiscard]] std::expected<AuditionSet, InstrumentError>
prepare_audition_bank(PartRole role, std::uint32_t sample_rate, const Sound& sound);

/// The playback instrument and the audition bank, each prepared on its own; the first error
/// text of either.
[[nodiscard]] std::expected<std::unique_ptr<InstrumentSet>, InstrumentError>
prepare_instrument_set(PartRole role, std::uint32_t sample_rate, const Sound& sound);

/// Frees what the audio thread handed back, then prepares the instruments for the take's sound
/// unless its patch is already loaded (then none). A runtime with the default sound always
/// plays the direct patch; a bypassed sound's patch counts as direct.
[[nodiscard]] std::expected<std::optional<PreparedInstrumentSet>, InstrumentError>
prepare_instruments_for_take(AudioRuntime& runtime, const Settings& take);

/// Publishes the instrument set, if any, then the playback program. Fails with "Incorrect part
/// for this instrument" when the score's role is not the runtime's (nothing is published) and
/// with "Audio port closed" when a mailbox is closed. A published set stays published when the
/// program then fails. Displaced, returned and refused values go to `retired`.
[[nodiscard]] std::expected<void, InstrumentError>
publish_to_audio(AudioRuntime& runtime, const std::shared_ptr<const PreparedScore>& score,
                 std::uint64_t revision, const KitMix& kit,
                 std::optional<PreparedInstrumentSet> set, RetiredValues& retired);

} // namespace player

#pragma once
// The WAV export: renders one take faster than real time through the same cursor, instrument
// and master stage as the audio thread, with state of its own (a fresh cursor, a freshly
// prepared instrument, a private output level), so it never contends with the live stream.
// An insert plug-in, when one is loaded, is a separate offline instance. Its latency and the
// rack's are compensated so the file starts exactly at the take's first sample.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "player/audio_file_error.hpp"
#include "player/model/document.hpp"
#include "player/parts/score.hpp"
#include "player/stream/insert.hpp"
#include "player/wav/writer.hpp"
#include "vst3_host/error.hpp"

namespace player {

/// Why the export's insert cannot be made: a text of its own, or the plug-in host's error.
using OfflineInsertError = base::Cause<vst3_host::HostError>;

/// Called at most once with the sample rate: a new instance of the loaded insert plug-in,
/// prepared for blocks of up to 512 frames at that rate, or why it cannot be made.
using OfflineInsertFactory =
    std::move_only_function<std::expected<std::unique_ptr<InsertProcessor>, OfflineInsertError>(
        std::uint32_t)>;

inline constexpr std::uint32_t max_offline_insert_latency = 131'072; // frames

/// The rate of every WAV file the player exports, whatever rate the device or host runs at,
/// so that one take always exports to the same file.
inline constexpr std::uint32_t export_sample_rate = 48'000; // Hz

/// The take's length in frames: round(length × rate × 60 / (tempo × ticks per quarter)),
/// half away from zero, saturating (negative or NaN give 0).
[[nodiscard]] std::uint64_t take_frames(const PreparedScore& score,
                                        std::uint32_t sample_rate) noexcept;

/// Writes the take as a WAV file of exactly take_frames() frames through `out` and returns
/// that count. `level` (0..=1) is the output gain. An empty factory renders without insert;
/// a given one is consumed. On failure the file is incomplete and is the caller's to discard;
/// the caller also flushes `out` after success.
[[nodiscard]] std::expected<std::uint64_t, AudioFileError>
render_offline_wav(BufferedFileWriter& out, const PreparedScore& score, std::uint32_t sample_rate,
                   const Sound& sound, float level, OfflineInsertFactory factory);

} // namespace player

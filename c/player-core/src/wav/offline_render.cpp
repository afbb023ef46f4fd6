/*
 * Renders a whole score to a float WAV file with the same cursor, instrument and gain code as live
 * playback, but with its own state and no mailboxes. The insert, level, instrument and length are
 * checked before the first block is rendered. The loop then runs each block through cursor,
 * insert, gain and writer. It renders past the end of the score by the combined latency and drops
 * as many frames from the start, so the file has the score's length with its notes in place.
 */
#include "player/wav/offline_render.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "base/ticks.hpp"
#include "dsp/denormals.hpp"
#include "player/stream/cursor.hpp"
#include "player/stream/instrument.hpp"
#include "player/stream/render.hpp"

namespace player {

namespace {

constexpr std::size_t block_frames = max_sub_block_frames;

} // namespace

// Ticks to frames by way of quarters per minute: 1920 ticks at 480 per quarter, tempo 120 and
// 48000 Hz give 1920 * 48000 * 60 / (120 * 480) = 96000 frames, two seconds. Tempo and ticks per
// quarter must not be zero, as they form the divisor.
std::uint64_t take_frames(const PreparedScore& score, std::uint32_t sample_rate) noexcept {
    const double frames =
        static_cast<double>(score.length) * static_cast<double>(sample_rate) * 60.0 /
        (static_cast<double>(score.tempo) * static_cast<double>(score.ticks_per_quarter));
    return base::round_to_tick(frames);
}

std::expected<std::uint64_t, AudioFileError>
render_offline_wav(BufferedFileWriter& out, const PreparedScore& score, std::uint32_t sample_rate,
                   const Sound& sound, float level, OfflineInsertFactory factory) {
    // This thread renders like an audio thread: decaying tails must not turn into subnormals.
    const dsp::FlushDenormals flush_denormals;
    std::unique_ptr<InsertProcessor> insert;
    if (factory) {
        auto made = std::move(factory)(sample_rate);
        factory = nullptr; // one shot: whatever the factory holds goes now
        if (!made)
            return std::unexpected(AudioFileError{
                AudioFileError::BackendUnavailable{base::HeldError(std::move(made.error()))}});
        insert = std::move(*made);
        // A factory may succeed and still hand back a null pointer, which is reported here rather
        // than taken to mean that no insert was asked for.
        if (!insert)
            return std::unexpected(AudioFileError{
                AudioFileError::BackendUnavailable{"the insert plug-in gave no instance"}});
    }
    CursorState cursor;
    auto context = std::make_unique<InsertBlockContext>();

    // The latency adds frames to render, so an extreme value reported by a plug-in is refused
    // before any work is done.
    const std::uint64_t insert_latency = insert ? insert->latency() : 0;
    if (insert_latency > max_offline_insert_latency)
        return std::unexpected(AudioFileError{AudioFileError::LimitExceeded{
            "insert latency", insert_latency, max_offline_insert_latency}});
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(level >= 0.0f && level <= 1.0f))
        return std::unexpected(
            AudioFileError{AudioFileError::InvalidInput{"the output level must lie in 0..=1"}});

    auto instrument = prepare_instrument(score.role, sample_rate, sound);
    if (!instrument)
        return std::unexpected(AudioFileError{
            AudioFileError::BackendUnavailable{base::HeldError(std::move(instrument.error()))}});
    // The rack delays the instrument before the insert delays it further; the file drops both,
    // so every note starts on its own frame.
    const std::uint64_t latency = insert_latency + instrument_latency(*instrument);

    // Private to the render; the gain starts at its target, so the file has no fade-in.
    const auto output = new_output_level();
    output->set_target(level);
    float gain = level;

    auto wav = open_float_wav_writer(out, sample_rate);
    if (!wav)
        return std::unexpected(std::move(wav.error()));

    const std::uint64_t frames = take_frames(score, sample_rate);
    // The file would pass the WAV limit: refuse now rather than after rendering up to it.
    if (frames > max_wav_frames)
        return std::unexpected(AudioFileError{
            AudioFileError::LimitExceeded{"WAV frame count", frames, max_wav_frames}});
    // The frames beyond the score give delayed audio time to come out of the rack and the insert.
    const std::uint64_t total = base::saturating_add(frames, latency);

    std::vector<float> left(block_frames, 0.0f);
    std::vector<float> right(block_frames, 0.0f);
    for (std::uint64_t p = 0; p < total;) {
        const bool playing = p < frames;
        // Blocks are cut at the end of the score, so none is half playing and half stopped. With
        // 1000 frames and a latency of 64, one block ends exactly at 1000 and the last 64 frames
        // run with playing off.
        const std::uint64_t end = playing ? frames : total;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block_frames, end - p));
        const std::span<float> l(left.data(), n);
        const std::span<float> r(right.data(), n);

        InsertTransport& transport = context->transport;
        transport.present = 1;
        transport.position = cursor_quarters(cursor);
        transport.tempo_present = 1;
        transport.tempo = static_cast<double>(score.tempo);
        transport.playing = playing ? 1 : 0;
        // The context lives for the whole render, so the previous block's events must be cleared
        // before the cursor adds new ones.
        context->count = 0;
        context->overflowed = 0;

        const CursorControl control{std::nullopt, std::nullopt, playing};
        render_cursor_block(cursor, *instrument, score, 1, control, l, r, context.get());
        // Unlike the live path, a failing insert ends the render with an error, since going on
        // would write a file that lacks its effect.
        if (insert) {
            if (auto processed = insert->process(*context, l, r); !processed)
                return std::unexpected(AudioFileError{
                    AudioFileError::BackendUnavailable{std::string(processed.error())}});
        }
        apply_output_gain_and_meter(*output, l, r, gain, sample_rate);

        // Frames of this block that still fall within the latency. With latency 100 and blocks of
        // 64, the first block is dropped whole; the second starts at 64, skips 36 and writes 28.
        // Total minus latency leaves just the score's frames.
        const std::uint64_t skip = p < latency ? latency - p : 0;
        if (n > skip) {
            const auto s = static_cast<std::size_t>(skip);
            if (auto written = write_wav_block(*wav, l.subspan(s), r.subspan(s)); !written)
                return std::unexpected(std::move(written.error()));
        }
        p += n;
    }
    // Fills in the header sizes, which are only known to be right once the last block is in. An
    // earlier error return leaves the header describing an empty file.
    if (auto finished = finish_wav_writer(*wav); !finished)
        return std::unexpected(std::move(finished.error()));
    return frames;
}

} // namespace player

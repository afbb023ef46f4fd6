#include "player_shell/plugin.hpp"

#include <string_view>
#include <utility>

#include "player/session/document/file.hpp"

namespace player_shell {

std::optional<player::StreamConsumer>
open_plugin_stream(PlayerController& c, std::uint32_t sample_rate, std::chrono::milliseconds wait) {
    if (c.session.pending()) {
        // A time-out is no failure by itself: whatever the session holds then is judged below.
        (void)player::wait_for_session_result(c.session, wait);
    }
    update_controller(c);
    if (c.session.pending() || !c.session.score() ||
        c.session.prepared_revision() != c.session.revision())
        return std::nullopt;
    auto consumer = player::set_audio_clock(c.session, sample_rate);
    if (!consumer)
        return std::nullopt;
    return std::move(*consumer);
}

std::optional<std::string> encode_plugin_state(PlayerController& c) {
    update_controller(c);
    auto encoded = player::encode_document(c.document, player::bass_profile());
    if (!encoded)
        return std::nullopt;
    return std::move(*encoded);
}

bool load_plugin_state(PlayerController& c, std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto document = player::parse_document_bytes(text, player::bass_profile());
    if (!document)
        return false;
    const player::Document loaded = *document;
    if (!load_document(c, std::move(*document), NoInsert{}))
        return false;
    // The host reads its state back right after setting it, so a document waiting for the
    // session's take is seen through here, as long as the stream's wait would last.
    const auto deadline = std::chrono::steady_clock::now() + plugin_stream_wait;
    while (c.pending_document) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        (void)player::wait_for_session_result(c.session, left);
        update_controller(c);
    }
    return c.document == loaded;
}

} // namespace player_shell

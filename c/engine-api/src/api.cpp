/*
 * Builds the engine's descriptors and error records and implements the shared listener cell, where
 * installing excludes notifying but notifications run side by side.
 */
#include "engine/api.hpp"

#include <mutex>
#include <utility>

namespace engine {

EngineDescriptor new_engine_descriptor(std::string_view slug, std::string_view display_name,
                                       std::string_view version,
                                       const std::vector<std::string>& capabilities) {
    return EngineDescriptor{std::string(slug), std::string(display_name), std::string(version),
                            std::string(engine_schema_id), capabilities};
}

EngineDescriptor ostinel_engine_descriptor() {
    return new_engine_descriptor(
        "ostinel", "Ostinel", "0.1.0",
        {"chord-chart", "bass-line", "live-playback", "take-recall", "midi-export"});
}

ListenerHandle::ListenerHandle() : cell_(std::make_shared<Cell>()) {}

void ListenerHandle::install(Listener listener) {
    {
        // Waits for running notifications to finish, so the old listener is never replaced in the
        // middle of a call.
        std::unique_lock lock(cell_->lock);
        std::swap(cell_->listener, listener);
    }
    // `listener` now holds the old one, dropped here without the lock.
}

void ListenerHandle::notify() const {
    std::shared_lock lock(cell_->lock);
    if (cell_->listener)
        cell_->listener();
}

EngineError new_engine_error(std::string_view code, std::string message) {
    // The empty error code tests false, which makes message() return the text.
    return EngineError{std::string(code), std::move(message), {}};
}

EngineError new_engine_error(std::string_view code, std::error_code system) {
    return EngineError{std::string(code), {}, system};
}

} // namespace engine

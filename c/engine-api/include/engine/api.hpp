#pragma once
// The small shared types of the engine's interface: the descriptor that names the engine and
// what it can do, the listener handle through which any worker thread wakes the interface, and
// the error record in which the engine reports a failure to the interface.

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace engine {

inline constexpr std::string_view engine_schema_id = "tarnel.engine-api.v2";

struct EngineDescriptor {
    std::string slug;
    std::string display_name;
    std::string version;
    std::string schema_id; // always engine_schema_id
    std::vector<std::string> capabilities;
    friend bool operator==(const EngineDescriptor&, const EngineDescriptor&) = default;
};

/// Copies every text and adds the schema id.
[[nodiscard]] EngineDescriptor new_engine_descriptor(std::string_view slug,
                                                     std::string_view display_name,
                                                     std::string_view version,
                                                     const std::vector<std::string>& capabilities);

/// The descriptor of this program, as the self-test reports it.
[[nodiscard]] EngineDescriptor ostinel_engine_descriptor();

/// Called from any thread while the handle's read lock is held: it must be quick and must not
/// install a listener itself.
using Listener = std::function<void()>;

/// A shared cell holding an optional listener. Copies share the cell, which lives until the
/// last copy is dropped; a new handle holds no listener.
///
/// Installing cannot fail halfway (the only work under the write lock is a move), so the cell
/// never ends up in a broken state and notifications always reach the installed listener.
class ListenerHandle {
public:
    ListenerHandle();

    /// Replaces the listener; the one it held is dropped here, on the installing thread, after
    /// the lock is released.
    void install(Listener listener);

    /// Calls the listener, if one is installed, under the read lock: notifications from
    /// several threads never wait for one another, only for an install in progress.
    void notify() const;

private:
    struct Cell {
        mutable std::shared_mutex lock;
        Listener listener; // empty: none installed
    };
    std::shared_ptr<Cell> cell_;
};

/// The listener of the handle, if any, is called; nothing happens without one.
inline void notify_listener(const ListenerHandle& handle) {
    handle.notify();
}

/// A failure the engine reports to the interface.
struct EngineError {
    std::string code;            // short machine-readable kind: "worker_start", "invalid_argument"
    std::string text;            // a complete English sentence for people, when the engine says why
    std::error_code system = {}; // else the system's failure, kept as it came

    /// The text, or the system's own text of its failure.
    [[nodiscard]] std::string message() const { return system ? system.message() : text; }
    friend bool operator==(const EngineError&, const EngineError&) = default;
};

[[nodiscard]] EngineError new_engine_error(std::string_view code, std::string message);
/// A failure of the system (a thread that cannot start), shown in the system's words.
[[nodiscard]] EngineError new_engine_error(std::string_view code, std::error_code system);

} // namespace engine

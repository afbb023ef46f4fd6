#pragma once
// A plug-in editor in a top-level X11 window of its own. One thread per window, with its own
// connection to the X server, creates and maps a plain host window, attaches the view to it and
// then loops: it applies the view's resize requests to the window, passes size changes and
// focus to the view, and ends when asked to, when the window manager closes the window, when the
// window is destroyed or when the connection fails. The host does not speak XEMBED: the view
// draws inside the host window, and the host only manages the top-level window.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "vst3_host/error.hpp"
#include "vst3_host/runtime/instance.hpp"

namespace vst3_host {

inline constexpr std::int32_t default_window_width = 960;
inline constexpr std::int32_t default_window_height = 600;

struct EditorWindowOptions {
    std::string title;  // the plug-in's name, UTF-8
    float scale = 1.0f; // content scale, limited to 0.5..4.0 again by the editor thread
};

/// An open (or finished) editor window, owned by the insert slot. Dropping it closes it.
class EditorWindow {
public:
    EditorWindow(EditorWindow&&) noexcept = default;
    EditorWindow& operator=(EditorWindow&&) = delete;
    ~EditorWindow();

    /// False once the editor thread has torn its window down (the user may have closed it).
    [[nodiscard]] bool running() const noexcept { return running_->load(); }
    [[nodiscard]] bool close_requested() const noexcept { return close_requested_->load(); }
    [[nodiscard]] const SharedPlugin& plugin() const noexcept { return plugin_; }

private:
    EditorWindow(SharedPlugin plugin, std::shared_ptr<std::atomic<bool>> running,
                 std::shared_ptr<std::atomic<bool>> close_requested, std::thread thread) noexcept;
    friend std::expected<EditorWindow, HostError>
    spawn_editor_window(const SharedPlugin& plugin, const EditorWindowOptions& options);
    friend void close_editor_window(EditorWindow& window) noexcept;

    SharedPlugin plugin_;
    std::shared_ptr<std::atomic<bool>> running_;
    std::shared_ptr<std::atomic<bool>> close_requested_;
    std::optional<std::thread> thread_;
};

/// Starts the window's thread and waits until the view is attached or the attempt failed.
[[nodiscard]] std::expected<EditorWindow, HostError>
spawn_editor_window(const SharedPlugin& plugin, const EditorWindowOptions& options);
/// Asks the window's thread to end and joins it; a second call returns at once.
void close_editor_window(EditorWindow& window) noexcept;

/// The window size for a view's reported rectangle (none: its getSize failed): 960 × 600 by
/// default, else limited to 320..3840 × 200..2160.
struct WindowSize {
    std::int32_t width = default_window_width;
    std::int32_t height = default_window_height;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};
[[nodiscard]] WindowSize editor_window_size(const std::optional<vst3::ViewRect>& reported) noexcept;

} // namespace vst3_host

#pragma once
// The standalone program's window: SDL2 with an OpenGL 3.3 core context, the event loop that
// turns SDL events into the frame's input, and the loop that runs frames as they are needed.

#include "rudez/primitives/print.hpp"
#include "rudez/sdl/gl_renderer.hpp"
#include "rudez/shell/window_shell.hpp"
#include "rudez/ui/context.hpp"

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SDL_Window;
union SDL_Event;

namespace rudez::sdl {

/// Why a window to be shown cannot open when the video layer reaches no X11 or Wayland display.
inline constexpr std::string_view no_display_text =
    "no X11 or Wayland display to show the window on";

struct WindowOptions {
    std::string title = "Ostinel";
    int width = 1080; // points
    int height = 694;
    int min_width = 800;
    int min_height = 574;
    bool decorated = true; // false: the application draws its own title bar
    bool transparent = false;
    bool hidden = false; // tests and benchmarks may draw without showing the window
    /// Names the window for the desktop (the X11 window class, the Wayland app id); empty
    /// leaves the window system's default, the program's file name.
    std::string app_id;
    /// Shares textures with the OpenGL context current when the window opens, so that a
    /// texture freed while another window's context is current still frees the right one.
    bool share_textures = false;
};

/// The runner's window options with the chrome's options applied over them (title,
/// transparency, decorations and the sizes that are set).
WindowOptions apply_viewport_options(WindowOptions base, const ViewportOptions& viewport);

/// A native window. The one the runner opens also hosts the program's further windows (its
/// context's WindowHost): each is an SdlWindow of its own, opened when first shown, whose frame
/// runs inside the main window's frame and which closes when a frame no longer shows it.
class SdlWindow final : public NativeWindow, public WindowHost {
public:
    /// Opens the window and its OpenGL context; the error text says what failed.
    static std::expected<std::unique_ptr<SdlWindow>, std::string>
    open(const WindowOptions& options);
    ~SdlWindow() override;

    void set_title(const std::string& title) override;
    void minimize() override;
    void set_maximized(bool maximized) override;
    bool is_maximized() const override;
    bool is_fullscreen() const override;
    bool is_focused() const override;
    void set_cursor(CursorIcon icon) override;
    std::string clipboard_text() const override;
    void set_clipboard_text(const std::string& text) override;
    void begin_drag_move() override;
    void begin_resize(ResizeDirection direction) override;
    void raise() override;

    bool show_window(const SecondWindowOptions& options,
                     const std::function<void(Ui&)>& content) override;
    std::optional<Vec2> monitor_size() const override;
    /// Hands an event of one of the further windows to it; false when the event is not theirs.
    bool route_event(const SDL_Event& event);
    /// The further window shown under this id, if open (tests read its title and size).
    SdlWindow* second_window(Id id) noexcept;
    std::string title() const;
    /// The inner size in points.
    Vec2 inner_size() const;

    Context& context() noexcept { return *context_; }
    GlTextureStore& textures() noexcept { return *textures_; }

    /// Adds an SDL event to the input of the next frame; false when it asks to quit.
    bool take_event(const SDL_Event& event);
    /// Runs one frame with the input gathered so far, draws and presents it.
    FrameOutput frame(const std::function<void(Ui&)>& build);
    /// Runs one frame with the given input instead (tests), draws it, and does not present.
    FrameOutput frame_with(const RawInput& input, const std::function<void(Ui&)>& build);
    /// Draws a frame that was run elsewhere (benchmarks time the two apart).
    void render(const FrameOutput& out) { draw(out); }
    /// The window's pixels as last drawn, premultiplied RGBA, rows top down.
    std::vector<std::uint8_t> read_back();
    int pixel_width() const noexcept;
    int pixel_height() const noexcept;

    void set_clear_color(Color32 clear) noexcept { clear_ = clear; }
    /// The window system's icon for the window, from premultiplied pixels.
    void set_icon(const RgbaImage& image);

private:
    SdlWindow() = default;
    void draw(const FrameOutput& out);
    void remember_hit_areas();
    void make_current() const;
    void begin_second_windows() noexcept;
    void end_second_windows(FrameOutput& out);

public:
    /// Where a press at `pos` (window points) goes: the window system's move or resize, or
    /// the program; answered from the areas the last frame drew.
    struct HitAreas {
        bool grips = false; // borderless and neither maximized nor fullscreen
        std::optional<Rect> controls;
        std::optional<Rect> drag;
        std::vector<Rect> drag_holes; // widgets over the drag area take their own presses
        Vec2 size;
    };
    static int hit_test(const HitAreas& areas, Vec2 pos) noexcept;

private:
    HitAreas hit_areas_;
    bool borderless_ = false;
    bool own_moves_ = false; // moves start from the program, once a press on the bar drags
    FrameOutput shown_;      // the drawing of the last frame shown

    struct SecondWindow {
        std::unique_ptr<SdlWindow> window;
        Vec2 requested_size;
        bool shown = false; // in the frame that runs now
    };
    std::map<std::uint64_t, SecondWindow> second_windows_; // by Id value
    double second_repaint_after_ = std::numeric_limits<double>::infinity();
    bool secondary_ = false; // one of another window's further windows

    SDL_Window* window_ = nullptr;
    void* gl_ = nullptr;
    std::shared_ptr<GlTextureStore> textures_;
    std::unique_ptr<GlRenderer> renderer_;
    std::unique_ptr<Context> context_;
    RawInput pending_;
    double start_ = 0.0;
    Color32 clear_;
    void* cursors_[11] = {};
};

/// How soon a frame follows one that had input or changed the drawing.
inline constexpr double settle_interval = 1.0 / 60.0;

struct RunOptions {
    WindowOptions window;
    std::string app_id;                              // names the state file's folder
    std::optional<std::filesystem::path> state_path; // overrides the XDG location
    std::function<void(Context&)> setup;             // after the state file is read, before frames
    std::optional<Color32> clear_color;              // premultiplied; absent: the window's default
    std::optional<RgbaImage> icon;                   // premultiplied; absent: no icon
};

/// Opens the window and runs frames until it is closed: a frame for every batch of events,
/// when a repaint is asked for (also by workers through the context's repaint signal), when a
/// repaint-after delay ends, and after input and changed frames until the drawing settles. Saves
/// the state file on exit and every 30 s. Returns the error text when the window could not be
/// opened.
std::expected<void, std::string> run_native(const RunOptions& options,
                                            const std::function<void(Ui&)>& build);

} // namespace rudez::sdl

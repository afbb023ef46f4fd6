#pragma once
// The interface context: one per window. It owns the toolkit's context, the data store, the
// dark and light styles, the interaction memory (pressed widget, focus, popups) and runs frames
// of up to two passes. Frames of all contexts run under one process-wide lock, because the
// toolkit keeps its current context in a global.

#include "base/error.hpp"
#include "rudez/ui/data_store.hpp"
#include "rudez/ui/fonts.hpp"
#include "rudez/ui/input.hpp"
#include "rudez/ui/platform.hpp"
#include "rudez/ui/response.hpp"
#include "rudez/ui/style.hpp"
#include "rudez/ui/ui.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

struct ImGuiContext;
struct ImFont;

namespace rudez {

/// One vertex of the frame's meshes: position in points, texture coordinates, straight-alpha
/// colour packed R in the low byte (the toolkit's layout).
struct Vertex {
    Vec2 pos;
    Vec2 uv;
    std::uint32_t color = 0;
};

struct DrawCommand {
    Rect clip;                 // points
    std::uint64_t texture = 0; // a Texture id
    std::uint32_t index_offset = 0;
    std::uint32_t index_count = 0;
    std::uint32_t vertex_offset = 0;
};

struct DrawList {
    std::vector<Vertex> vertices;
    std::vector<std::uint16_t> indices;
    std::vector<DrawCommand> commands;
};

struct FrameOutput {
    std::vector<DrawList> lists; // back to front
    Vec2 screen_size;
    float pixels_per_point = 1.0f;
    /// Seconds until the next frame is wanted: 0 now, infinity when nothing is waiting.
    double repaint_after = std::numeric_limits<double>::infinity();
    int passes = 1;
    std::vector<std::string> discard_reasons;
    std::vector<WidgetRecord> widgets; // of the final pass, in the order they were added
    CursorIcon cursor = CursorIcon::Default;

    std::size_t vertex_count() const noexcept;
};

/// Whether two frames draw the same: the same meshes, clips and textures in the same order, on
/// a screen of the same size and density.
bool same_drawing(const FrameOutput& a, const FrameOutput& b) noexcept;

/// Lets any thread ask the runner for a new frame.
class RepaintSignal {
public:
    void request();
    /// True once after each request.
    bool take() noexcept { return pending_.exchange(false); }
    /// Called (from the requesting thread) on each request: the runner wakes its event loop.
    void set_waker(std::function<void()> waker);

private:
    std::atomic<bool> pending_{false};
    std::mutex mutex_;
    std::function<void()> waker_;
};

struct StateFileError {
    std::string path;
    base::Cause<std::error_code> reason; // a text of its own, or the file system's failure
    std::string message() const { return "interface state file " + path + ": " + reason.message(); }
};

/// The state file of an application: <XDG data home>/<app id>/interface.ini, the data home
/// being $XDG_DATA_HOME when absolute, else $HOME/.local/share. Absent when neither gives a
/// directory or the app id is not a plain folder name.
std::optional<std::filesystem::path> state_file_path(std::string_view app_id);

inline constexpr std::uintmax_t state_file_limit = 4u << 20; // bytes read back at most
inline constexpr double state_save_interval = 30.0;          // seconds between saves

struct LayerOptions {
    Id id;
    Vec2 pos;                 // top left, points
    std::optional<Vec2> size; // absent: sized to its content
    /// Foreground layers stack in the order they are shown; menus (and their submenus, in
    /// the order they open) lie above all of them, tooltips above everything.
    enum class Order : std::uint8_t {
        Background,
        Middle,
        Foreground,
        Menu,
        Tooltip
    } order = Order::Middle;
    bool sizing_pass = false; // lay out without drawing or sensing
};

/// A further native window of the window shell, asked for anew in every frame it shows.
struct SecondWindowOptions {
    Id id; // the window's identity: another id is another window
    std::string title;
    Vec2 inner_size;     // points; applied when the window opens and whenever it changes
    Vec2 min_inner_size; // points
    bool resizable = true;
};

/// The window shell's service for windows beside the one a context draws: each is a native
/// window with a context of its own, whose frame runs inside the frame that shows it. A window
/// not shown in a frame is closed when that frame ends.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    /// Runs one frame of the window (opening it on first use) with `content`; false when the
    /// window cannot be opened.
    virtual bool show_window(const SecondWindowOptions& options,
                             const std::function<void(Ui&)>& content) = 0;
    /// The size in points of the monitor that shows the main window; none when unknown.
    virtual std::optional<Vec2> monitor_size() const = 0;
};

class Context {
public:
    explicit Context(std::shared_ptr<TextureStore> textures, NativeWindow* window = nullptr);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    /// Runs one frame: `build` draws the root region and may ask for a discard, which drops
    /// the pass's drawing and runs it once more on the same input.
    FrameOutput run(const RawInput& input, const std::function<void(Ui&)>& build);

    DataStore& data() noexcept { return data_; }
    FrameInput& input() noexcept { return *input_; }
    double time() const noexcept { return time_; }
    std::uint64_t frame_number() const noexcept { return frame_number_; }
    int pass_index() const noexcept { return pass_index_; }
    /// The running number of the current pass: every pass of every frame, discarded ones too,
    /// takes the next number, so "the previous pass" is always this number minus one.
    std::uint64_t pass_number() const noexcept { return pass_number_; }
    /// At most this many passes run in a frame (1 or 2; 2 by default).
    int max_passes() const noexcept { return max_passes_; }
    void set_max_passes(int passes) noexcept { max_passes_ = passes < 2 ? 1 : 2; }
    /// Whether a discard asked for in this pass would still be laid out again in this frame.
    bool can_run_another_pass() const noexcept { return pass_index_ + 1 < max_passes_; }
    float pixels_per_point() const noexcept { return pixels_per_point_; }

    // Styles: one for dark mode and one for light mode; the current one follows the mode.
    std::shared_ptr<const Style> style() const noexcept;
    std::shared_ptr<const Style> style_of(bool dark) const noexcept {
        return dark ? dark_style_ : light_style_;
    }
    void set_style_of(bool dark, std::shared_ptr<const Style> style);
    bool dark_mode() const noexcept { return dark_mode_; }
    void set_dark_mode(bool dark) noexcept { dark_mode_ = dark; }

    void request_repaint() noexcept { repaint_after_ = 0.0; }
    void request_repaint_after(double seconds) noexcept;
    /// Drops this pass's drawing and lays it out again (at most once a frame).
    void request_discard(std::string reason);
    /// Whether this pass's drawing will be dropped (a discard was asked for in it, or text in it
    /// wants glyphs the atlases do not hold yet, and a further pass may still run).
    bool will_discard() const noexcept {
        return can_run_another_pass() &&
               (discard_reasons_.size() > pass_reasons_start_ || fonts_dirty_);
    }
    const std::shared_ptr<RepaintSignal>& repaint_signal() const noexcept { return signal_; }

    std::optional<Id> focused() const noexcept { return focus_; }
    void request_focus(Id id) noexcept;
    void surrender_focus(Id id) noexcept;
    void set_cursor(CursorIcon icon) noexcept { cursor_ = icon; }
    /// Leaves the next frame's Tab, Enter and Space to the widgets: focus navigation and
    /// keyboard activation take none of them (a region that hands its keys to an editor).
    void keep_keys() noexcept { keep_keys_next_ = true; }
    CursorIcon cursor() const noexcept { return cursor_; }

    /// The pointer over the window (absent when it is outside), after this frame's events.
    std::optional<Vec2> pointer_pos() const noexcept { return pointer_; }
    /// How far the pointer moved over this frame's events (zero when it did not, or is gone).
    Vec2 pointer_delta() const noexcept { return pointer_delta_; }
    /// Whether every event of this frame is pointer motion or the pointer leaving the window
    /// (true for a frame without events).
    bool only_pointer_motion() const noexcept { return only_pointer_motion_; }
    /// Whether the widget with this id is under the pointer, hit-tested against the widgets of
    /// the previous pass (so it can be asked before the widget is drawn in this one).
    bool hovered_last_pass(Id id) const;
    /// The parts of a widget's area, as the last finished pass drew it, that widgets sensing
    /// clicks or drags cover: those registered after it in its layer, or in a layer above.
    /// Empty when that pass did not draw the widget.
    std::vector<Rect> covered_parts(Id id) const;
    /// Whether this frame's events hold a press of the primary button.
    bool primary_pressed() const noexcept { return primary_pressed_; }
    /// Where the primary button was last released in this frame's events, if it was.
    std::optional<Vec2> primary_release_pos() const noexcept { return primary_release_; }
    /// Where the last primary press began.
    Vec2 press_origin() const noexcept { return press_origin_; }
    /// Whether the button is held down after this frame's events.
    bool button_down(PointerButton button) const noexcept {
        return buttons_down_[static_cast<std::size_t>(button)];
    }
    /// Whether the window has the keyboard focus in this frame.
    bool window_focused() const noexcept { return window_focused_; }
    /// Whether a widget is being dragged by the pointer.
    bool is_dragging() const noexcept { return pressed_.has_value() && dragging_; }
    /// Drops the press and drag in progress (the window system takes the press over).
    void stop_dragging() noexcept {
        pressed_.reset();
        dragging_ = false;
    }

    /// A layer (a toolkit window) above or below the others; returns the size its content used.
    Vec2 show_layer(const LayerOptions& options, const std::function<void(Ui&)>& content);
    /// A popup at `pos`. The first frame it shows runs a sizing pass and asks for a discard,
    /// so that it appears at its final size.
    Vec2 show_popup(Id id, Vec2 pos, const std::function<void(Ui&)>& content);

    std::expected<void, StateFileError> load_state(const std::filesystem::path& path);
    /// The state file's text, and reading it back (lines that cannot be read are skipped).
    std::string state_text();
    void load_state_text(std::string_view text);
    std::expected<void, StateFileError> save_state(const std::filesystem::path& path);

    TextureStore& textures() noexcept { return *textures_; }
    NativeWindow* window() noexcept { return window_; }
    const FontDefinitions& font_definitions() const noexcept { return font_defs_; }
    /// New fonts and families; the atlas is rebuilt before the next frame. A set the font
    /// builder cannot read gives way to the last set that built.
    void set_font_definitions(FontDefinitions definitions);
    /// The font to draw `text` with at `id` (from the nearest baked ladder size). Glyphs of the
    /// text that the atlas lacks, and a ladder size not baked yet, are made before the pass is
    /// drawn again (or, after the last pass, before the next frame, which is asked for).
    ImFont* font_for(const FontId& id, std::string_view text = {});
    /// Makes the atlas of `id`'s ladder size with the next atlases, before any text asks for it:
    /// for sizes known to come (another script's label faces), so that their first frame does
    /// not stall on making it.
    void want_font(const FontId& id);
    /// Whether the atlas holds the glyph for the family at that size (without fallback).
    bool has_glyph(const FontId& id, char32_t c) const;
    ImGuiContext* imgui() noexcept { return imgui_; }

    /// The lock every frame of every context runs under.
    static std::recursive_mutex& frame_lock() noexcept;

    /// Whether the window system asked to close this context's window in this frame.
    bool close_requested() const noexcept { return close_requested_; }
    /// The window shell's further native windows; none where the shell opens no other window.
    WindowHost* window_host() const noexcept { return window_host_; }
    void set_window_host(WindowHost* host) noexcept { window_host_ = host; }

    // Used by Ui.
    Response interact(const Ui& ui, Rect rect, Id id, Sense sense);
    void add_widget_record(WidgetRecord record);
    /// The hover text of a widget, for when the pointer rests on it: shown after the style's
    /// tooltip delay, as long as the pointer stays still over that widget.
    void offer_tooltip(const Response& response, std::string text);
    /// The hover text shown in the last frame, if one was.
    const std::optional<std::string>& shown_tooltip() const noexcept { return tooltip_shown_; }

private:
    struct Hit {
        Id id;
        Rect rect;
        Sense sense;
        int layer = 0; // the window's place in the stack once the pass has ordered it
        bool enabled = true;
        const void* window = nullptr; // the toolkit window the widget was registered in
    };
    struct TooltipOffer {
        Id id;
        std::string text;
        bool senses = false; // hover-only widgets do not see what lies above them
        const void* window = nullptr;
        int layer = 0;
    };
    struct Outcome {
        bool clicked = false;
        bool secondary_clicked = false;
        bool double_clicked = false;
        bool long_pressed = false;
        bool keyboard_activated = false;
        bool drag_started = false;
        bool drag_stopped = false;
    };

    void apply_to_toolkit(const RawInput& raw);
    void process_interactions(FrameInput& input);
    std::optional<Id> top_hit(Vec2 pos, bool wants_click, bool wants_drag) const;
    void move_focus(bool backwards);
    void rebuild_fonts();
    DrawList copy_list(const void* im_list) const;
    const void* current_window() const;
    /// Raises menus and tooltips above the other layers, then gives every hit its layer.
    void order_layers();
    /// Picks the hover text the pointer rests on and shows it once the delay has passed.
    void show_tooltip();

    ImGuiContext* imgui_ = nullptr;
    std::shared_ptr<TextureStore> textures_;
    NativeWindow* window_;
    TextureHandle font_texture_;
    struct FontKey {
        std::string family;
        float size = 14.0f;
        auto operator<=>(const FontKey&) const = default;
    };
    FontKey font_key(const FontId& id) const;
    /// Marks the atlas of `key`'s size to be made again before the next pass.
    void mark_stale(const FontKey& key);
    float face_extent(const std::string& name, const FontBytes& face);
    std::map<std::string, float> font_extents_; // line extent per em, by font name
    FontDefinitions font_defs_;
    std::optional<FontDefinitions> built_font_defs_;         // those of the last atlas that built
    std::map<FontKey, std::set<char32_t>> font_wanted_;      // baked sizes and glyphs seen
    std::map<FontKey, std::set<char32_t>> font_unavailable_; // in no face of the family
    std::map<FontKey, ImFont*> font_baked_;
    bool fonts_dirty_ = true;
    float baked_pixels_per_point_ = 1.0f;
    DataStore data_;
    std::shared_ptr<const Style> dark_style_;
    std::shared_ptr<const Style> light_style_;
    std::shared_ptr<const Style> mapped_style_; // the style the toolkit's own style was made from
    bool dark_mode_ = true;
    std::shared_ptr<RepaintSignal> signal_ = std::make_shared<RepaintSignal>();

    std::optional<FrameInput> input_;
    double time_ = 0.0;
    double last_time_ = -1.0;
    std::vector<Event> toolkit_backlog_; // events the toolkit gets in the next frame
    float pixels_per_point_ = 1.0f;
    std::uint64_t frame_number_ = 0;
    int pass_index_ = 0;
    std::uint64_t pass_number_ = 0;
    std::size_t pass_reasons_start_ = 0; // discard reasons asked for before this pass
    int max_passes_ = 2;
    bool only_pointer_motion_ = true;
    double repaint_after_ = std::numeric_limits<double>::infinity();
    std::vector<std::string> discard_reasons_;
    CursorIcon cursor_ = CursorIcon::Default;
    bool primary_pressed_ = false;
    bool window_focused_ = true;
    bool close_requested_ = false;
    bool keep_keys_ = false;      // in this frame
    bool keep_keys_next_ = false; // asked for in this frame, for the next
    WindowHost* window_host_ = nullptr;
    bool buttons_down_[3] = {false, false, false};
    std::optional<Vec2> primary_release_;

    // Interaction memory.
    std::vector<Hit> previous_hits_;
    std::vector<Hit> hits_;
    std::vector<WidgetRecord> records_;
    std::unordered_map<Id, Outcome> outcomes_;
    std::optional<Vec2> pointer_;
    Vec2 pointer_delta_;
    std::optional<Id> pressed_;
    Vec2 press_origin_;
    double press_time_ = 0.0;
    bool dragging_ = false;
    bool long_press_fired_ = false;
    std::optional<Id> secondary_pressed_;
    std::optional<Id> last_click_id_;
    double last_click_time_ = -1.0;
    std::optional<Id> focus_;
    std::optional<Id> focus_before_frame_;
    std::optional<Id> focus_request_;

    std::vector<std::pair<const void*, LayerOptions::Order>> raised_layers_; // this pass
    std::vector<TooltipOffer> tooltip_offers_;                               // this pass
    std::optional<Id> tooltip_id_; // the widget whose hover text the pointer rests on
    double tooltip_since_ = 0.0;   // since when, or since the pointer last moved
    std::optional<std::string> tooltip_shown_;
};

} // namespace rudez

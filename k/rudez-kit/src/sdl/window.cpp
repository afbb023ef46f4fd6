/*
 * Runs the toolkit in SDL2 windows with an OpenGL context each. take_event collects SDL events in
 * pending_, frame hands them to the Context, draws the result and shows it, and run_native loops
 * over the two, sleeping until an event, a due repaint or a due save. Further windows are
 * SdlWindow objects owned by the main one: show_window runs them inside the main window's frame,
 * and those not shown during a frame are closed at its end. Each window has its own GL context, so
 * code that visits another window has to make the main context current again.
 */
#include "rudez/sdl/window.hpp"
#include "rudez/shell/window_shell.hpp"
#include "rudez/ui/glyph_preload.hpp"
#include "x11_move.hpp"

#include "base/utf8.hpp"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace rudez::sdl {
namespace {

// Letters and digits rely on Key using their ASCII codes: SDLK_c gives 'A' + 2 = 'C'. Keys without
// a counterpart give nothing, and take_event then drops the event.
std::optional<Key> key_of(SDL_Keycode code) {
    if (code >= SDLK_a && code <= SDLK_z)
        return static_cast<Key>('A' + (code - SDLK_a));
    if (code >= SDLK_0 && code <= SDLK_9)
        return static_cast<Key>('0' + (code - SDLK_0));
    // Counts on Key::F1 to Key::F12 being consecutive, as SDL's codes are.
    if (code >= SDLK_F1 && code <= SDLK_F12)
        return static_cast<Key>(static_cast<int>(Key::F1) + (code - SDLK_F1));
    switch (code) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return Key::Enter;
    case SDLK_ESCAPE:
        return Key::Escape;
    case SDLK_SPACE:
        return Key::Space;
    case SDLK_TAB:
        return Key::Tab;
    case SDLK_BACKSPACE:
        return Key::Backspace;
    case SDLK_DELETE:
        return Key::Delete;
    case SDLK_INSERT:
        return Key::Insert;
    case SDLK_HOME:
        return Key::Home;
    case SDLK_END:
        return Key::End;
    case SDLK_PAGEUP:
        return Key::PageUp;
    case SDLK_PAGEDOWN:
        return Key::PageDown;
    case SDLK_LEFT:
        return Key::ArrowLeft;
    case SDLK_RIGHT:
        return Key::ArrowRight;
    case SDLK_UP:
        return Key::ArrowUp;
    case SDLK_DOWN:
        return Key::ArrowDown;
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
        return Key::Minus;
    // SDL reports the key's unshifted symbol, so where plus shares a key with equals the press
    // arrives as equals.
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
        return Key::Plus;
    case SDLK_COMMA:
        return Key::Comma;
    case SDLK_PERIOD:
        return Key::Period;
    default:
        return std::nullopt;
    }
}

// The KMOD masks cover the left and right key alike. command simply follows ctrl.
Modifiers modifiers_of(Uint16 mod) {
    Modifiers m;
    m.alt = (mod & KMOD_ALT) != 0;
    m.ctrl = (mod & KMOD_CTRL) != 0;
    m.shift = (mod & KMOD_SHIFT) != 0;
    m.command = m.ctrl;
    return m;
}

// Steady, so changes to the system clock do not disturb timers. The zero point is arbitrary: only
// differences mean anything.
double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Gives 0 for events that belong to no window or are not listed here; SDL does not use 0 as a
// window id. route_event leaves those to the main window.
Uint32 event_window_id(const SDL_Event& e) {
    switch (e.type) {
    case SDL_WINDOWEVENT:
        return e.window.windowID;
    case SDL_MOUSEMOTION:
        return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return e.button.windowID;
    case SDL_MOUSEWHEEL:
        return e.wheel.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return e.key.windowID;
    case SDL_TEXTINPUT:
        return e.text.windowID;
    default:
        return 0;
    }
}

// A variable set to an empty string counts as not set.
bool has_value(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
}

/// Whether windows of the video driver are shown on a display someone can see.
bool shows_windows(const char* driver) {
    // SDL reports no driver as a null pointer, from which a string_view must not be built.
    const std::string_view name = driver != nullptr ? driver : "";
    return !name.empty() && name != "offscreen" && name != "dummy";
}

// SDL hands out a new number on each registration; the static keeps the first, so the waker and
// later callers use the same type.
Uint32 repaint_event_type() {
    static const Uint32 type = SDL_RegisterEvents(1);
    return type;
}

} // namespace

// Opens the window, its GL context, the renderer and the toolkit context in that order, since each
// needs the one before. The object stays at one heap address, which the hit test callback and the
// Context rely on, as both are given the raw pointer.
std::expected<std::unique_ptr<SdlWindow>, std::string> SdlWindow::open(const WindowOptions& o) {
    if (!o.app_id.empty()) {
        // Read once, when the video layer starts; a value the user set stays.
        ::setenv("SDL_VIDEO_X11_WMCLASS", o.app_id.c_str(), 0);
        ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", o.app_id.c_str(), 0);
    }
    // Left to choose on its own, SDL would try every window system, each complaining on
    // standard error, before it falls back to one that draws into memory.
    if (!o.hidden && !has_value("SDL_VIDEODRIVER") && !has_value("DISPLAY") &&
        !has_value("WAYLAND_DISPLAY"))
        return std::unexpected(std::string(no_display_text));
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return std::unexpected(std::string(SDL_GetError()));
    if (!o.hidden && !shows_windows(SDL_GetCurrentVideoDriver())) {
        // Without a display SDL falls back to drivers that draw into memory: the program would
        // run on with a window nobody can see or close.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return std::unexpected(std::string(no_display_text));
    }
    std::unique_ptr<SdlWindow> w(new SdlWindow());
    // SDL chooses the window's pixel format from these attributes, so they have to be set before
    // SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, o.transparent ? 8 : 0);
    if (o.transparent)
        SDL_SetHint(SDL_HINT_VIDEO_EGL_ALLOW_TRANSPARENCY, "1");
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (!o.decorated)
        flags |= SDL_WINDOW_BORDERLESS;
    if (o.hidden)
        flags |= SDL_WINDOW_HIDDEN;
    w->window_ = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  o.width, o.height, flags);
    if (w->window_ == nullptr) {
        std::string error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return std::unexpected(error);
    }
    SDL_SetWindowMinimumSize(w->window_, o.min_width, o.min_height);
    w->borderless_ = !o.decorated;
    // True only for a window without the system's frame whose moves can be started through X11.
    // remember_hit_areas and begin_drag_move both go by it, so that exactly one side starts a
    // move.
    w->own_moves_ = w->borderless_ && can_start_x11_move(w->window_);
    if (w->borderless_) {
        // SDL2 cannot start a move or resize from a press the program already has; the window
        // system asks this callback on each press instead.
        SDL_SetWindowHitTest(
            w->window_,
            [](SDL_Window*, const SDL_Point* point, void* data) -> SDL_HitTestResult {
                const auto* self = static_cast<const SdlWindow*>(data);
                return static_cast<SDL_HitTestResult>(
                    hit_test(self->hit_areas_,
                             {static_cast<float>(point->x), static_cast<float>(point->y)}));
            },
            w.get());
    }
    // Sharing is with whichever context is current at creation, so the caller must have made the
    // right one current. It is reset straight after, so that later contexts do not share by
    // accident.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, o.share_textures ? 1 : 0);
    w->gl_ = SDL_GL_CreateContext(w->window_);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    // From here on a failure just returns: the destructor releases what has been made so far.
    if (w->gl_ == nullptr)
        return std::unexpected(std::string(SDL_GetError()));
    SDL_GL_MakeCurrent(w->window_, w->gl_);
    // Buffer swaps wait for the display's refresh, which paces continuous repainting.
    SDL_GL_SetSwapInterval(1);
    auto renderer = GlRenderer::create();
    if (!renderer)
        return std::unexpected(renderer.error());
    w->renderer_ = std::move(*renderer);
    w->textures_ = std::make_shared<GlTextureStore>();
    // The store gets a plain pointer, so it has to be cleared before the renderer goes, as the
    // destructor does.
    w->textures_->set_renderer(w->renderer_.get());
    w->context_ = std::make_unique<Context>(w->textures_, w.get());
    w->context_->set_window_host(w.get());
    w->start_ = seconds_now();
    repaint_event_type();
    return w;
}

// Takes things down in the reverse order of use: what holds GL objects goes while the context is
// current, then the context, then the window it was made for.
SdlWindow::~SdlWindow() {
    second_windows_.clear(); // each closes with its own GL context
    if (gl_ != nullptr)
        SDL_GL_MakeCurrent(window_, gl_);
    context_.reset(); // drops the font texture while the GL context is current
    // The store is shared and may have another holder; without this, draw_picture could reach a
    // renderer that is gone.
    if (textures_)
        textures_->set_renderer(nullptr);
    renderer_.reset();
    textures_.reset();
    for (void* cursor : cursors_)
        if (cursor != nullptr)
            SDL_FreeCursor(static_cast<SDL_Cursor*>(cursor));
    if (gl_ != nullptr)
        SDL_GL_DeleteContext(gl_);
    if (window_ != nullptr)
        SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void SdlWindow::set_title(const std::string& title) {
    SDL_SetWindowTitle(window_, title.c_str());
}
void SdlWindow::minimize() {
    SDL_MinimizeWindow(window_);
}
void SdlWindow::set_maximized(bool maximized) {
    if (maximized)
        SDL_MaximizeWindow(window_);
    else
        SDL_RestoreWindow(window_);
}
bool SdlWindow::is_maximized() const {
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0;
}
bool SdlWindow::is_fullscreen() const {
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

// Cursors are created on first use and kept in cursors_ until the window closes. None hides the
// pointer, so any other icon has to show it again first.
void SdlWindow::set_cursor(CursorIcon icon) {
    if (icon == CursorIcon::None) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    SDL_ShowCursor(SDL_ENABLE);
    // Indexed by the number of the CursorIcon, so the order must follow the enum, and a new icon
    // needs an entry here.
    static constexpr SDL_SystemCursor system[] = {
        SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_IBEAM,  SDL_SYSTEM_CURSOR_HAND,
        SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENS, SDL_SYSTEM_CURSOR_SIZENESW,
        SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_HAND,   SDL_SYSTEM_CURSOR_SIZEALL,
        SDL_SYSTEM_CURSOR_NO,       SDL_SYSTEM_CURSOR_ARROW};
    const auto index = static_cast<std::size_t>(icon);
    if (cursors_[index] == nullptr)
        cursors_[index] = SDL_CreateSystemCursor(system[index]);
    // If the system has no such cursor the previous one stays, and creation is tried again next
    // time.
    if (cursors_[index] != nullptr)
        SDL_SetCursor(static_cast<SDL_Cursor*>(cursors_[index]));
}

// Text that is not valid UTF-8 comes back as an empty string, the same as an empty clipboard. SDL
// allocated the copy, so SDL has to free it.
std::string SdlWindow::clipboard_text() const {
    char* text = SDL_GetClipboardText();
    std::string out = text != nullptr ? text : "";
    SDL_free(text);
    return base::is_valid_utf8(out) ? out : std::string();
}

void SdlWindow::set_clipboard_text(const std::string& text) {
    SDL_SetClipboardText(text.c_str());
}

// The title is always taken over; the other settings replace those in base only where the viewport
// gives them. Sizes round to whole units: 640.5 becomes 641.
WindowOptions apply_viewport_options(WindowOptions base, const ViewportOptions& viewport) {
    base.title = viewport.title;
    if (viewport.transparent)
        base.transparent = *viewport.transparent;
    if (viewport.decorations)
        base.decorated = *viewport.decorations;
    if (viewport.inner_size) {
        base.width = static_cast<int>(std::lround(viewport.inner_size->x));
        base.height = static_cast<int>(std::lround(viewport.inner_size->y));
    }
    if (viewport.min_inner_size) {
        base.min_width = static_cast<int>(std::lround(viewport.min_inner_size->x));
        base.min_height = static_cast<int>(std::lround(viewport.min_inner_size->y));
    }
    return base;
}

bool SdlWindow::is_focused() const {
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

// Where the program starts moves itself, a press on the drag area comes to it like any other
// (so clicks and double clicks on the bar arrive) and the move starts once the press drags.
// Elsewhere the window system took the press through the hit test: nothing is left to start.
void SdlWindow::begin_drag_move() {
    if (!own_moves_)
        return;
    // Where the press began, as the pointer has already travelled by the time the press counts as
    // a drag.
    const Vec2 origin = context_->press_origin();
    start_x11_move(window_, static_cast<int>(std::lround(origin.x)),
                   static_cast<int>(std::lround(origin.y)));
}
// Nothing to start here: on a borderless window the grips are reported through hit_test, and the
// window system does the resizing.
void SdlWindow::begin_resize(ResizeDirection) {}

// Tells the window system what a press at pos means, the first match winning: window controls,
// then resize grips, then the drag area less its holes. A button in the window's corner therefore
// stays clickable although a grip lies under it.
int SdlWindow::hit_test(const HitAreas& areas, Vec2 pos) noexcept {
    // Edges count as inside, and an area that is absent contains nothing.
    auto inside = [pos](const std::optional<Rect>& r) {
        return r && pos.x >= r->min.x && pos.x <= r->max.x && pos.y >= r->min.y &&
               pos.y <= r->max.y;
    };
    if (inside(areas.controls))
        return SDL_HITTEST_NORMAL;
    if (areas.grips) {
        if (const std::optional<ResizeDirection> grip =
                resize_grip_at({{0.0f, 0.0f}, areas.size}, pos)) {
            switch (*grip) {
            case ResizeDirection::North:
                return SDL_HITTEST_RESIZE_TOP;
            case ResizeDirection::South:
                return SDL_HITTEST_RESIZE_BOTTOM;
            case ResizeDirection::East:
                return SDL_HITTEST_RESIZE_RIGHT;
            case ResizeDirection::West:
                return SDL_HITTEST_RESIZE_LEFT;
            case ResizeDirection::NorthEast:
                return SDL_HITTEST_RESIZE_TOPRIGHT;
            case ResizeDirection::SouthEast:
                return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
            case ResizeDirection::NorthWest:
                return SDL_HITTEST_RESIZE_TOPLEFT;
            case ResizeDirection::SouthWest:
                return SDL_HITTEST_RESIZE_BOTTOMLEFT;
            }
        }
    }
    if (!inside(areas.drag))
        return SDL_HITTEST_NORMAL;
    for (const Rect& hole : areas.drag_holes)
        if (inside(hole))
            return SDL_HITTEST_NORMAL;
    return SDL_HITTEST_DRAGGABLE;
}

// Stores the areas of the frame just built, because the hit test callback comes between frames and
// can only look at stored values. Has to run after the context has run.
void SdlWindow::remember_hit_areas() {
    const WindowState state = viewport_window_state(*context_);
    // A maximised or full-screen window has no edges to pull, and a framed one gets them from the
    // window system.
    hit_areas_.grips = borderless_ && !state.maximized && !state.fullscreen;
    hit_areas_.controls = window_controls_rect(*context_);
    // Left out where the program moves the window itself; otherwise the window system would take
    // the press and begin_drag_move would never be asked.
    hit_areas_.drag = own_moves_ ? std::nullopt : window_drag_area(*context_);
    hit_areas_.drag_holes = window_drag_holes(*context_);
    int ww = 0, wh = 0;
    // Window units, the same as the points SDL passes to the callback, not pixels.
    SDL_GetWindowSize(window_, &ww, &wh);
    hit_areas_.size = {static_cast<float>(ww), static_cast<float>(wh)};
}

// The drawable can be larger than the window: 800 units wide may be 1600 pixels on a dense
// display.
int SdlWindow::pixel_width() const noexcept {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return w;
}

int SdlWindow::pixel_height() const noexcept {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return h;
}

void SdlWindow::raise() {
    SDL_RaiseWindow(window_);
}

std::string SdlWindow::title() const {
    return SDL_GetWindowTitle(window_);
}

Vec2 SdlWindow::inner_size() const {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    return {static_cast<float>(ww), static_cast<float>(wh)};
}

void SdlWindow::make_current() const {
    SDL_GL_MakeCurrent(window_, gl_);
}

// Null if no such window is open. The pointer is good only until the window closes, which can
// happen at the end of any frame.
SdlWindow* SdlWindow::second_window(Id id) noexcept {
    const auto it = second_windows_.find(id.value);
    return it == second_windows_.end() ? nullptr : it->second.window.get();
}

// Gives nothing when SDL cannot tell the display or its bounds, so callers need a size to fall
// back on.
std::optional<Vec2> SdlWindow::monitor_size() const {
    const int display = SDL_GetWindowDisplayIndex(window_);
    SDL_Rect bounds{};
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0 || bounds.w <= 0 ||
        bounds.h <= 0)
        return std::nullopt;
    return Vec2{static_cast<float>(bounds.w), static_cast<float>(bounds.h)};
}

// Has to be called again in each frame that wants the window: the first call opens it, later ones
// update it, and a frame without a call closes it. It runs the window's whole frame, input to
// drawing, in the middle of the main window's. False means that the window could not be opened or
// that this is itself a further window.
bool SdlWindow::show_window(const SecondWindowOptions& options,
                            const std::function<void(Ui&)>& content) {
    if (secondary_)
        return false; // further windows open from the main window only
    auto found = second_windows_.find(options.id.value);
    // Rounds, but never below 1: a size of 0.2 becomes 1, since SDL wants positive sizes.
    const auto whole = [](float v) { return static_cast<int>(std::lround(std::max(v, 1.0f))); };
    if (found == second_windows_.end()) {
        WindowOptions o;
        o.title = options.title;
        o.width = whole(options.inner_size.x);
        o.height = whole(options.inner_size.y);
        o.min_width = whole(options.min_inner_size.x);
        o.min_height = whole(options.min_inner_size.y);
        o.share_textures = true;
        // The new context shares textures with the current one, so the main context must be
        // current before open. Opening changes the current context, so it is put back afterwards,
        // before the result is looked at.
        make_current();
        auto opened = open(o);
        make_current();
        if (!opened)
            return false;
        SdlWindow& child = **opened;
        child.secondary_ = true;
        child.context_->set_window_host(nullptr);
        // Fonts, glyphs and both styles are copied only at opening. Later changes in the main
        // window do not reach an open one from here, except for dark mode, which is passed on with
        // each frame below.
        child.context_->set_font_definitions(context_->font_definitions());
        copy_glyph_preload(*context_, *child.context_);
        child.context_->set_style_of(true, context_->style_of(true));
        child.context_->set_style_of(false, context_->style_of(false));
        child.set_clear_color(Color32{0, 0, 0, 255});
        // Moving the pointer into the map leaves the window itself where it is, so child stays
        // valid. The size is noted as already requested, which avoids a needless resize below.
        found = second_windows_
                    .emplace(options.id.value,
                             SecondWindow{std::move(*opened), options.inner_size, false})
                    .first;
    }
    SecondWindow& second = found->second;
    SdlWindow& child = *second.window;
    // Must come before the early return for a dropped pass, or end_second_windows would close the
    // window.
    second.shown = true;
    if (child.title() != options.title)
        SDL_SetWindowTitle(child.window_, options.title.c_str());
    // Resizes only when the request changes, so the user's own size survives: asked for 400 × 300
    // and dragged to 500 × 350, the window keeps 500 × 350 while the program goes on asking for
    // 400 × 300.
    if (second.requested_size != options.inner_size) {
        second.requested_size = options.inner_size;
        SDL_SetWindowSize(child.window_, whole(options.inner_size.x), whole(options.inner_size.y));
    }
    SDL_SetWindowMinimumSize(child.window_, whole(options.min_inner_size.x),
                             whole(options.min_inner_size.y));
    SDL_SetWindowResizable(child.window_, options.resizable ? SDL_TRUE : SDL_FALSE);
    // A pass of the main window that is dropped shows the window without running it, so that
    // its input is taken once per frame.
    if (context_->will_discard())
        return true;
    child.context_->set_dark_mode(context_->dark_mode());
    // The child's frame uploads and draws in its own context; the main window's build then
    // continues and needs its own back.
    child.make_current();
    const FrameOutput out = child.frame(content);
    make_current();
    // Keeps the earliest wish among the further windows; end_second_windows folds it into the main
    // frame's.
    second_repaint_after_ = std::min(second_repaint_after_, out.repaint_after);
    return true;
}

// False means that the event is not for a further window and the caller should pass it to the main
// one. What take_event returns is ignored here, so closing a further window does not end the
// program.
bool SdlWindow::route_event(const SDL_Event& event) {
    const Uint32 id = event_window_id(event);
    if (id == 0)
        return false;
    for (auto& [key, second] : second_windows_)
        if (SDL_GetWindowID(second.window->window_) == id) {
            second.window->take_event(event);
            return true;
        }
    return false;
}

// Goes before the context runs: show_window marks the windows it meets, and what is still unmarked
// afterwards is closed.
void SdlWindow::begin_second_windows() noexcept {
    second_repaint_after_ = std::numeric_limits<double>::infinity();
    for (auto& [key, second] : second_windows_)
        second.shown = false;
}

void SdlWindow::end_second_windows(FrameOutput& out) {
    std::erase_if(second_windows_, [](const auto& entry) { return !entry.second.shown; });
    // Closing a window made its own context current, so the main one is restored after the erase.
    make_current();
    out.repaint_after = std::min(out.repaint_after, second_repaint_after_);
}

// Queues the event for the next frame and returns false when the program should end: on SDL_QUIT,
// or when the main window is asked to close. Positions stay in window units, which serve as
// points.
bool SdlWindow::take_event(const SDL_Event& e) {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    const float ppp = ww > 0 ? static_cast<float>(pixel_width()) / static_cast<float>(ww) : 1.0f;
    auto& events = pending_.events;
    switch (e.type) {
    case SDL_QUIT:
        return false;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            // A further window only reports the request; the program decides.
            pending_.close_requested = true;
            return secondary_;
        }
        if (e.window.event == SDL_WINDOWEVENT_LEAVE)
            events.emplace_back(std::in_place_type<PointerGone>);
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            pending_.focused = true;
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            pending_.focused = false;
        break;
    case SDL_MOUSEMOTION:
        events.emplace_back(
            std::in_place_type<PointerMoved>,
            PointerMoved{{static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)}});
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        PointerButton button = PointerButton::Primary;
        if (e.button.button == SDL_BUTTON_RIGHT)
            button = PointerButton::Secondary;
        else if (e.button.button == SDL_BUTTON_MIDDLE)
            button = PointerButton::Middle;
        else if (e.button.button != SDL_BUTTON_LEFT)
            break;
        // SDL's mouse events carry no modifier state, so it is asked for here; key events bring
        // their own.
        events.emplace_back(
            std::in_place_type<PointerButtonEvent>,
            PointerButtonEvent{{static_cast<float>(e.button.x), static_cast<float>(e.button.y)},
                               button,
                               e.type == SDL_MOUSEBUTTONDOWN,
                               modifiers_of(SDL_GetModState())});
        break;
    }
    case SDL_MOUSEWHEEL:
        events.emplace_back(
            std::in_place_type<WheelEvent>,
            WheelEvent{{static_cast<float>(e.wheel.x), static_cast<float>(e.wheel.y)},
                       modifiers_of(SDL_GetModState())});
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Key events serve shortcuts and navigation. Typed characters arrive separately as
        // SDL_TEXTINPUT, so an unmapped key can still produce text.
        if (auto key = key_of(e.key.keysym.sym))
            events.emplace_back(std::in_place_type<KeyEvent>,
                                KeyEvent{*key, e.type == SDL_KEYDOWN, e.key.repeat != 0,
                                         modifiers_of(e.key.keysym.mod)});
        break;
    case SDL_TEXTINPUT:
        if (base::is_valid_utf8(e.text.text))
            events.emplace_back(std::in_place_type<TextEvent>, TextEvent{e.text.text});
        break;
    default:
        break;
    }
    (void)ppp;
    return true;
}

// Runs one full frame on the collected input and puts it on the screen. The returned
// repaint_after, in seconds, tells the loop when the next frame is due and already takes the
// further windows into account.
FrameOutput SdlWindow::frame(const std::function<void(Ui&)>& build) {
    // Noted now, because both are cleared before the value is used.
    const bool had_input = !pending_.events.empty() || pending_.close_requested;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    pending_.time = seconds_now() - start_;
    pending_.screen_size = {static_cast<float>(ww), static_cast<float>(wh)};
    // A window 800 units wide with 1600 pixels gives 2. A width of 0 falls back to 1 instead of
    // dividing by zero.
    pending_.pixels_per_point =
        ww > 0 ? static_cast<float>(pixel_width()) / static_cast<float>(ww) : 1.0f;
    begin_second_windows();
    FrameOutput out = context_->run(pending_, build);
    end_second_windows(out);
    // Only what happened once is cleared; the focus state stays in pending_ until an event changes
    // it.
    pending_.events.clear();
    pending_.close_requested = false;
    // What input changes, and what a frame changes after the widgets that show it were drawn
    // (an action applied at the end, a menu closed by a row), shows only in a later frame: one
    // more frame follows input, and frames follow as long as the drawing keeps changing.
    if (had_input || !same_drawing(out, shown_))
        out.repaint_after = std::min(out.repaint_after, settle_interval);
    // Kept for the comparison in the next frame, so it must come after same_drawing has seen the
    // old values.
    shown_.lists = out.lists;
    shown_.screen_size = out.screen_size;
    shown_.pixels_per_point = out.pixels_per_point;
    remember_hit_areas();
    draw(out);
    SDL_GL_SwapWindow(window_);
    set_cursor(out.cursor);
    return out;
}

// Like frame, but with input given by the caller and without touching pending_. The buffers are
// not swapped, so the picture stays in the back buffer, where read_back can fetch it.
FrameOutput SdlWindow::frame_with(const RawInput& input, const std::function<void(Ui&)>& build) {
    begin_second_windows();
    FrameOutput out = context_->run(input, build);
    end_second_windows(out);
    remember_hit_areas();
    draw(out);
    return out;
}

void SdlWindow::draw(const FrameOutput& out) {
    // Another window's context may be current, and the renderer's objects belong to this one.
    SDL_GL_MakeCurrent(window_, gl_);
    renderer_->render(out, *textures_, pixel_width(), pixel_height(), clear_);
}

// Expects premultiplied RGBA of exactly width × height × 4 bytes and leaves the icon alone for
// anything else.
void SdlWindow::set_icon(const RgbaImage& image) {
    const auto count =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() != count * 4)
        return;
    // The window system takes straight alpha.
    std::vector<std::uint8_t> straight(image.pixels);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* p = &straight[i * 4];
        // Alpha 0 would divide by zero, and alpha 255 changes nothing.
        if (p[3] == 0 || p[3] == 255)
            continue;
        // Divides the alpha out again, rounding to nearest: 64 at alpha 128 gives (16320 + 64) /
        // 128 = 128. The limit catches a colour larger than its alpha.
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<std::uint8_t>(std::min(255, (p[c] * 255 + p[3] / 2) / p[3]));
    }
    // The surface uses the bytes in place, so straight has to live until the surface is freed.
    // RGBA32 means this byte order on every platform.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        straight.data(), image.width, image.height, 32, image.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface == nullptr)
        return;
    SDL_SetWindowIcon(window_, surface);
    SDL_FreeSurface(surface);
}

std::vector<std::uint8_t> SdlWindow::read_back() {
    SDL_GL_MakeCurrent(window_, gl_);
    return read_pixels(pixel_width(), pixel_height());
}

// Opens the main window and runs it until it is closed, saving the state at intervals and once
// more at the end. An error is returned only when the window cannot be opened; trouble with the
// state file is printed and the program goes on.
std::expected<void, std::string> run_native(const RunOptions& options,
                                            const std::function<void(Ui&)>& build) {
    auto opened = SdlWindow::open(options.window);
    if (!opened)
        return std::unexpected(opened.error());
    SdlWindow& window = **opened;
    if (options.clear_color)
        window.set_clear_color(*options.clear_color);
    if (options.icon)
        window.set_icon(*options.icon);
    Context& ctx = window.context();
    const auto state_path =
        options.state_path ? options.state_path : state_file_path(options.app_id);
    if (state_path) {
        if (auto loaded = ctx.load_state(*state_path); !loaded)
            std::fprintf(stderr, "rudez-kit: %s\n", loaded.error().message().c_str());
    }
    // After loading, so that setup finds the restored state and has the last word.
    if (options.setup)
        options.setup(ctx);
    const Uint32 wake = repaint_event_type();
    // A worker cannot build a frame itself. The pushed event ends the wait below; no window
    // handles its type, but any event asks for a frame.
    ctx.repaint_signal()->set_waker([wake] {
        SDL_Event event{};
        event.type = wake;
        SDL_PushEvent(&event); // thread-safe: wakes the loop from a worker
    });
    auto save = [&] {
        if (!state_path)
            return;
        if (auto saved = ctx.save_state(*state_path); !saved)
            std::fprintf(stderr, "rudez-kit: %s\n", saved.error().message().c_str());
    };

    bool running = true;
    // Set at the start so that the first frame is drawn without waiting for input.
    bool need_frame = true;
    double next_frame_at = std::numeric_limits<double>::infinity();
    double next_save_at = seconds_now() + state_save_interval;
    while (running) {
        const double now = seconds_now();
        const double wait = need_frame ? 0.0 : std::min(next_frame_at, next_save_at) - now;
        SDL_Event event;
        // Rounded up, as waking a fraction of a millisecond early would find nothing due and loop
        // again: 16.2 ms waits 17. A time already past waits 0, and the upper limit keeps the
        // value within int.
        const int timeout = static_cast<int>(std::clamp(std::ceil(wait * 1000.0), 0.0, 1.0e6));
        if (SDL_WaitEventTimeout(&event, timeout) != 0) {
            // Empties the queue before drawing, so a burst of mouse moves costs one frame instead
            // of one each.
            do {
                if (!window.route_event(event))
                    running = window.take_event(event) && running;
                need_frame = true;
            } while (SDL_PollEvent(&event) != 0);
        }
        if (seconds_now() >= next_frame_at)
            need_frame = true;
        // After a close no further frame is built; the loop ends and the state is saved below.
        if (running && need_frame) {
            const FrameOutput out = window.frame(build);
            need_frame = false;
            // Infinity means that no frame is due by time, so the wait then lasts until an event
            // or the next save.
            next_frame_at = std::isfinite(out.repaint_after)
                                ? seconds_now() + out.repaint_after
                                : std::numeric_limits<double>::infinity();
            if (out.repaint_after <= 0.0)
                need_frame = true;
        }
        if (seconds_now() >= next_save_at) {
            save();
            // Counted from the end of the save, so a slow disk cannot make saves pile up.
            next_save_at = seconds_now() + state_save_interval;
        }
    }
    // A worker may still signal after this, when the window and SDL's video part are being closed,
    // and must not push events then.
    ctx.repaint_signal()->set_waker({});
    save();
    return {};
}

} // namespace rudez::sdl

/*
 * Runs the interface frame by frame on top of Dear ImGui and owns the state that lives between
 * frames: focus, presses, fonts, styles and saved values. Each frame, events are first judged
 * against the widget rectangles of the previous pass and their results are kept by id. The build
 * callback then declares widgets, which collect those results and register new rectangles for the
 * next round. A pass may be dropped and run again, for instance when new glyphs or sizes turned
 * up. A process-wide lock guards the frame and the state loading and saving, because the toolkit's
 * current context is a global pointer.
 */
#include "rudez/ui/context.hpp"

#include "draw_copy.hpp"
#include "imgui_style.hpp"
#include "rudez/ui/glyph_preload.hpp"
#include "rudez/ui/line_break.hpp"

#include "base/data_home.hpp"
#include "base/utf8.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

namespace rudez {
namespace {

ImVec2 im(Vec2 v) {
    return ImVec2(v.x, v.y);
}

/// Makes a context current for a scope and puts the previous one back.
class CurrentContext {
public:
    // The member initialiser reads the previous context before the body switches to the new one.
    // The previous one may be null, which the toolkit accepts when it is put back.
    explicit CurrentContext(ImGuiContext* ctx) : previous_(ImGui::GetCurrentContext()) {
        ImGui::SetCurrentContext(ctx);
    }
    ~CurrentContext() { ImGui::SetCurrentContext(previous_); }
    CurrentContext(const CurrentContext&) = delete;
    CurrentContext& operator=(const CurrentContext&) = delete;

private:
    ImGuiContext* previous_;
};

// Settings are stored one entry per line, so a raw line break inside a value would cut it in two.
// Backslashes are doubled to keep the escapes unambiguous. unescape_line is the exact inverse.
std::string escape_line(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::optional<std::string> unescape_line(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash at the very end has nothing to escape, so the whole value is rejected rather
        // than guessed. The same holds below for an unknown escape letter.
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

// Cursors without a case of their own, the plain arrow among them, become the default. In run, a
// cursor set through the context takes precedence over this one.
CursorIcon cursor_of(ImGuiMouseCursor cursor) {
    switch (cursor) {
    case ImGuiMouseCursor_None:
        return CursorIcon::None;
    case ImGuiMouseCursor_TextInput:
        return CursorIcon::Text;
    case ImGuiMouseCursor_ResizeAll:
        return CursorIcon::Grabbing;
    case ImGuiMouseCursor_ResizeNS:
        return CursorIcon::ResizeVertical;
    case ImGuiMouseCursor_ResizeEW:
        return CursorIcon::ResizeHorizontal;
    case ImGuiMouseCursor_ResizeNESW:
        return CursorIcon::ResizeNeSw;
    case ImGuiMouseCursor_ResizeNWSE:
        return CursorIcon::ResizeNwSe;
    case ImGuiMouseCursor_Hand:
        return CursorIcon::PointingHand;
    case ImGuiMouseCursor_NotAllowed:
        return CursorIcon::NotAllowed;
    default:
        return CursorIcon::Default;
    }
}

// Together these form the header "[Rudez][Data]" in the saved text. Changing either would make
// entries that are already saved unreadable, because the handler would no longer claim their
// section.
constexpr const char* settings_type = "Rudez";
constexpr const char* settings_section = "Data";

} // namespace

std::size_t FrameOutput::vertex_count() const noexcept {
    std::size_t n = 0;
    for (const DrawList& list : lists)
        n += list.vertices.size();
    return n;
}

// Tells whether two frames would draw alike. Vertices and indices are compared as raw bytes,
// commands field by field. Cursor, widget records and repaint times are ignored, so equal drawing
// does not mean equal output.
bool same_drawing(const FrameOutput& a, const FrameOutput& b) noexcept {
    const auto same_bytes = [](const auto& x, const auto& y) {
        return x.size() == y.size() &&
               (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(x[0])) == 0);
    };
    const auto same_command = [](const DrawCommand& x, const DrawCommand& y) {
        return x.clip.min == y.clip.min && x.clip.max == y.clip.max && x.texture == y.texture &&
               x.index_offset == y.index_offset && x.index_count == y.index_count &&
               x.vertex_offset == y.vertex_offset;
    };
    if (a.screen_size != b.screen_size || a.pixels_per_point != b.pixels_per_point ||
        a.lists.size() != b.lists.size())
        return false;
    for (std::size_t i = 0; i < a.lists.size(); ++i) {
        const DrawList& x = a.lists[i];
        const DrawList& y = b.lists[i];
        if (!same_bytes(x.vertices, y.vertices) || !same_bytes(x.indices, y.indices) ||
            !std::equal(x.commands.begin(), x.commands.end(), y.commands.begin(), y.commands.end(),
                        same_command))
            return false;
    }
    return true;
}

void RepaintSignal::request() {
    // The flag is set before the waker runs, so a loop woken by it already finds the request. The
    // waker is called with the lock held, so when set_waker returns on another thread, the waker
    // it replaced is no longer running.
    pending_.store(true);
    std::lock_guard lock(mutex_);
    if (waker_)
        waker_();
}

void RepaintSignal::set_waker(std::function<void()> waker) {
    std::lock_guard lock(mutex_);
    waker_ = std::move(waker);
}

std::optional<std::filesystem::path> state_file_path(std::string_view app_id) {
    // The id becomes one directory name, so anything that could step outside or name another level
    // is refused. The explicit length 2 keeps the zero byte in the search set, where a plain
    // literal would end before it.
    if (app_id.empty() || app_id == "." || app_id == ".." ||
        app_id.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        return std::nullopt;
    const auto home = base::user_data_home();
    if (!home)
        return std::nullopt;
    return *home / std::string(app_id) / "interface.ini";
}

// One lock serves all contexts, since they share the toolkit's global current-context pointer. It
// is recursive so that code running inside a frame can call state_text or load_state_text on the
// same thread without blocking itself.
std::recursive_mutex& Context::frame_lock() noexcept {
    static std::recursive_mutex lock;
    return lock;
}

Context::Context(std::shared_ptr<TextureStore> textures, NativeWindow* window)
    : textures_(std::move(textures)), window_(window), font_defs_(default_font_definitions()),
      dark_style_(std::make_shared<Style>(Style::dark())),
      light_style_(std::make_shared<Style>(Style::light())) {
    // Creating a context and making it current both touch the toolkit's global state, so the lock
    // comes first. The previously current context is put back at the end of the constructor.
    std::lock_guard lock(frame_lock());
    ImGuiContext* previous = ImGui::GetCurrentContext();
    imgui_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr; // saved by save_state, atomically, on our schedule
    io.LogFilename = nullptr;
    // The vertex offset flag lets the toolkit emit draw lists with more vertices than a 16-bit
    // index can reach. Whoever draws the output must therefore honour vertex_offset in each
    // command.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset | ImGuiBackendFlags_HasMouseCursors;
    const std::pair<ImGuiKey, Key> keys[] = {
        {ImGuiKey_Tab, Key::Tab},
        {ImGuiKey_LeftArrow, Key::ArrowLeft},
        {ImGuiKey_RightArrow, Key::ArrowRight},
        {ImGuiKey_UpArrow, Key::ArrowUp},
        {ImGuiKey_DownArrow, Key::ArrowDown},
        {ImGuiKey_PageUp, Key::PageUp},
        {ImGuiKey_PageDown, Key::PageDown},
        {ImGuiKey_Home, Key::Home},
        {ImGuiKey_End, Key::End},
        {ImGuiKey_Insert, Key::Insert},
        {ImGuiKey_Delete, Key::Delete},
        {ImGuiKey_Backspace, Key::Backspace},
        {ImGuiKey_Space, Key::Space},
        {ImGuiKey_Enter, Key::Enter},
        {ImGuiKey_Escape, Key::Escape},
        {ImGuiKey_KeyPadEnter, Key::Enter},
        {ImGuiKey_A, Key::A},
        {ImGuiKey_C, Key::C},
        {ImGuiKey_V, Key::V},
        {ImGuiKey_X, Key::X},
        {ImGuiKey_Y, Key::Y},
        {ImGuiKey_Z, Key::Z},
    };
    // The toolkit finds its own keys through this map, whose values index KeysDown.
    // apply_to_toolkit fills KeysDown by the same Key numbers. Both Enter keys share one slot.
    for (auto [im_key, key] : keys)
        io.KeyMap[im_key] = static_cast<int>(key);

    io.ClipboardUserData = this;
    io.GetClipboardTextFn = [](void* user) -> const char* {
        // The toolkit receives a bare pointer, so the text must outlive the callback. It stays
        // valid until the next clipboard read on this thread.
        static thread_local std::string text;
        auto* self = static_cast<Context*>(user);
        text = self->window_ != nullptr ? self->window_->clipboard_text() : std::string();
        return text.c_str();
    };
    io.SetClipboardTextFn = [](void* user, const char* text) {
        auto* self = static_cast<Context*>(user);
        if (self->window_ != nullptr)
            self->window_->set_clipboard_text(text);
    };

    ImGuiSettingsHandler handler;
    handler.TypeName = settings_type;
    handler.TypeHash = ImHashStr(settings_type);
    // The handler keeps a raw pointer to this object, as the clipboard callbacks do, so the
    // context must stay at its address for as long as the toolkit context exists.
    handler.UserData = this;
    // Called before a text is parsed, so loading replaces the persisted values instead of merging
    // with them.
    handler.ReadInitFn = [](ImGuiContext*, ImGuiSettingsHandler* h) {
        static_cast<Context*>(h->UserData)->data_.clear_persisted();
    };
    handler.ReadOpenFn = [](ImGuiContext*, ImGuiSettingsHandler*, const char* name) -> void* {
        // A non-null result tells the toolkit to pass on the lines of this section. The value 1 is
        // just a marker and is never dereferenced. Null makes it skip the section.
        return std::strcmp(name, settings_section) == 0 ? reinterpret_cast<void*>(1) : nullptr;
    };
    handler.ReadLineFn = [](ImGuiContext*, ImGuiSettingsHandler* h, void*, const char* line) {
        // "<16 hex digits>=<escaped value>"; anything else is skipped.
        const std::string_view text(line);
        // Sixteen digits and the equals sign make 17 characters, so an empty value is still
        // accepted.
        if (text.size() < 17 || text[16] != '=')
            return;
        std::uint64_t id = 0;
        for (char c : text.substr(0, 16)) {
            // Upper-case digits are refused, which matches the lower-case form the writer below
            // produces.
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                     : -1;
            if (digit < 0)
                return;
            // Each digit shifts the earlier ones up by four bits, so a text ending in "2f" gives 2
            // × 16 + 15 = 47. Sixteen digits fill the 64 bits exactly.
            id = (id << 4) | static_cast<std::uint64_t>(digit);
        }
        auto value = unescape_line(text.substr(17));
        // A damaged value is dropped on its own, and the remaining lines still load.
        if (!value || !base::is_valid_utf8(*value))
            return;
        static_cast<Context*>(h->UserData)->data_.load_persisted_text(Id{id}, std::move(*value));
    };
    handler.WriteAllFn = [](ImGuiContext*, ImGuiSettingsHandler* h, ImGuiTextBuffer* out) {
        const auto& entries = static_cast<Context*>(h->UserData)->data_.persisted_texts();
        out->appendf("[%s][%s]\n", settings_type, settings_section);
        for (const auto& [id, text] : entries)
            out->appendf("%016" PRIx64 "=%s\n", id.value, escape_line(text).c_str());
        out->append("\n");
    };
    GImGui->SettingsHandlers.push_back(handler);
    ImGui::SetCurrentContext(previous);
}

Context::~Context() {
    std::lock_guard lock(frame_lock());
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::DestroyContext(imgui_);
    // Restores the earlier context unless it was the one just destroyed, which would leave the
    // toolkit with a dangling pointer.
    if (previous != imgui_)
        ImGui::SetCurrentContext(previous);
}

std::shared_ptr<const Style> Context::style() const noexcept {
    return dark_mode_ ? dark_style_ : light_style_;
}

// run maps a style to the toolkit when the pointer differs from the last one mapped. A change
// therefore has to arrive as a new object, since editing a shared one in place would go unnoticed
// there.
void Context::set_style_of(bool dark, std::shared_ptr<const Style> style) {
    (dark ? dark_style_ : light_style_) = std::move(style);
}

void Context::request_repaint_after(double seconds) noexcept {
    // The negated test catches NaN as well as negative values, and both mean at once. The smallest
    // wait wins, so a later request for 2 seconds cannot delay an earlier one for 0.5. run starts
    // each frame from infinity.
    if (!(seconds >= 0.0))
        seconds = 0.0;
    repaint_after_ = std::min(repaint_after_, seconds);
}

void Context::request_discard(std::string reason) {
    // run compares the number of reasons before and after a pass, so adding one here is what
    // triggers the rerun.
    discard_reasons_.push_back(std::move(reason));
    if (!can_run_another_pass())
        request_repaint(); // no third pass: show it right in the next frame
}

void Context::request_focus(Id id) noexcept {
    focus_ = id;
}

// Does nothing when another widget has the focus by now, so a late call cannot take it away from
// its new owner.
void Context::surrender_focus(Id id) noexcept {
    if (focus_ == id)
        focus_.reset();
}

// Answers from the rectangles of the last finished pass, so it can be asked before the widget is
// declared again. While a press is held, no other widget counts as hovered.
bool Context::hovered_last_pass(Id id) const {
    if (!pointer_ || (pressed_ && *pressed_ != id))
        return false;
    const auto top = top_hit(*pointer_, true, true);
    return top == id;
}

// Lists the parts of a widget hidden under clickable or draggable ones, from the previous pass.
// The rectangles may overlap each other. An unknown id gives an empty list, the same as an
// uncovered widget.
std::vector<Rect> Context::covered_parts(Id id) const {
    std::vector<Rect> parts;
    const auto own = std::find_if(previous_hits_.begin(), previous_hits_.end(),
                                  [id](const Hit& hit) { return hit.id == id; });
    if (own == previous_hits_.end())
        return parts;
    for (auto it = previous_hits_.begin(); it != previous_hits_.end(); ++it) {
        if (it == own || !it->enabled || !(it->sense.click || it->sense.drag))
            continue;
        // Within one layer the later entry was declared later and lies on top. Comparing the
        // iterators works because both point into the same vector.
        const bool above = it->layer > own->layer || (it->layer == own->layer && it > own);
        const Rect part = it->rect.intersect(own->rect);
        if (above && part.is_positive())
            parts.push_back(part);
    }
    return parts;
}

void Context::add_widget_record(WidgetRecord record) {
    records_.push_back(std::move(record));
}

const void* Context::current_window() const {
    return GImGui->CurrentWindow;
}

// The layer stays 0 until order_layers resolves it from the window, once the stacking is final.
void Context::offer_tooltip(const Response& response, std::string text) {
    tooltip_offers_.push_back({response.id, std::move(text),
                               response.sense.click || response.sense.drag, current_window(), 0});
}

void Context::order_layers() {
    // Menus are raised first and tooltips second, so tooltips end up above menus. Within each kind
    // the order in which the layers were shown is kept.
    for (const LayerOptions::Order order :
         {LayerOptions::Order::Menu, LayerOptions::Order::Tooltip})
        for (const auto& [window, raised] : raised_layers_)
            if (raised == order)
                ImGui::BringWindowToDisplayFront(
                    static_cast<ImGuiWindow*>(const_cast<void*>(window)));
    // A widget lies above another when its window is higher in the final stack, whatever the
    // order the windows were shown in.
    const ImGuiContext& g = *GImGui;
    const void* last = nullptr;
    int last_place = 0;
    // The toolkit keeps its windows from back to front, so the index serves as the height.
    // Remembering the last window means that a run of hits in the same one searches the list once.
    const auto place = [&](const void* window) {
        if (window != last) {
            last = window;
            last_place = 0;
            for (int i = 0; i < g.Windows.Size; ++i)
                if (g.Windows[i] == window)
                    last_place = i;
        }
        return last_place;
    };
    for (Hit& hit : hits_)
        hit.layer = place(hit.window);
    for (TooltipOffer& offer : tooltip_offers_)
        offer.layer = place(offer.window);
}

// Shows at most one hover text per pass. It must follow order_layers, because both the choice of
// offer and the test for covering controls use the resolved layers.
void Context::show_tooltip() {
    // The offer drawn on top: the highest layer, the later one within a layer.
    const TooltipOffer* top = nullptr;
    for (const TooltipOffer& offer : tooltip_offers_)
        if (top == nullptr || offer.layer >= top->layer)
            top = &offer;
    // An offer from a widget that senses nothing was made without checking what lies above it,
    // since interact tests the top hit for sensing widgets only. That check is made up for here.
    if (top != nullptr && !top->senses && pointer_)
        for (const Hit& hit : hits_)
            if (hit.layer > top->layer && hit.enabled && (hit.sense.click || hit.sense.drag) &&
                hit.rect.contains(*pointer_)) {
                top = nullptr; // a control of a layer above covers the label
                break;
            }
    tooltip_shown_.reset();
    if (top == nullptr || buttons_down_[static_cast<std::size_t>(PointerButton::Primary)]) {
        tooltip_id_.reset();
        return;
    }
    // Moving to another widget starts the wait again. run also restarts it on pointer events, so
    // the text appears once the pointer has rested.
    if (tooltip_id_ != top->id) {
        tooltip_id_ = top->id;
        tooltip_since_ = time_;
    }
    const double delay = style()->interaction.tooltip_delay;
    const double rested = time_ - tooltip_since_;
    if (rested < delay) {
        // Nothing else may happen while the pointer rests, so the frame that shows the text is
        // requested here. With a delay of 0.45 and 0.2 already rested, it comes in 0.25 seconds.
        request_repaint_after(delay - rested);
        return;
    }
    FontId font;
    if (const auto body = style()->text_styles.find("body"); body != style()->text_styles.end())
        font =
            FontId{style()->override_font_family.value_or(body->second.family), body->second.size};
    ImFont* im_font = font_for(font, top->text);
    const float width = style()->spacing.tooltip_width;
    ImGui::BeginTooltip();
    // A new tooltip window is measured in a hidden frame of its own before it is drawn.
    const ImGuiWindow* tip = ImGui::GetCurrentWindow();
    const bool sizing = tip->HiddenFramesCannotSkipItems > 0 || tip->HiddenFramesCanSkipItems > 0;
    if (im_font != nullptr)
        ImGui::PushFont(im_font);
    for (std::string_view line : wrap_text(top->text, width, font.size, im_font))
        ImGui::TextUnformatted(line.data(), line.data() + line.size());
    if (im_font != nullptr)
        ImGui::PopFont();
    ImGui::EndTooltip();
    // The hidden measuring frame would otherwise leave a gap. Dropping the pass lets the rerun
    // draw the tooltip at its measured size in the same frame, if another pass is allowed.
    if (sizing)
        request_discard("size the new tooltip");
    tooltip_shown_ = top->text;
}

// Finds the topmost enabled widget at a point, from the previous pass, that senses at least one of
// the wanted gestures. A widget that senses neither does not block those below it.
std::optional<Id> Context::top_hit(Vec2 pos, bool wants_click, bool wants_drag) const {
    std::optional<Id> best;
    int best_layer = -1;
    for (const Hit& hit : previous_hits_) {
        if (!hit.enabled || !hit.rect.contains(pos))
            continue;
        if (!((wants_click && hit.sense.click) || (wants_drag && hit.sense.drag)))
            continue;
        if (hit.layer >= best_layer) { // later in the same layer is on top
            best = hit.id;
            best_layer = hit.layer;
        }
    }
    return best;
}

// Steps through the focusable widgets in the order they were declared in the previous pass and
// wraps at both ends. Among three, going back from index 0 gives (0 + 3 − 1) % 3 = 2. Adding the
// size first keeps the unsigned value from going below zero.
void Context::move_focus(bool backwards) {
    std::vector<Id> order;
    for (const Hit& hit : previous_hits_)
        if (hit.enabled && hit.sense.focusable)
            order.push_back(hit.id);
    if (order.empty())
        return;
    auto it = focus_ ? std::find(order.begin(), order.end(), *focus_) : order.end();
    // No focus, or a focused widget that is gone or disabled, starts from the end that matches the
    // direction.
    if (it == order.end()) {
        focus_ = backwards ? order.back() : order.front();
        return;
    }
    const auto index = static_cast<std::size_t>(it - order.begin());
    focus_ = backwards ? order[(index + order.size() - 1) % order.size()]
                       : order[(index + 1) % order.size()];
}

// Turns raw events into outcomes by widget id, before the frame's widgets exist, using the
// previous pass's rectangles. interact later hands each outcome to its widget. Events that were
// used up here are removed from the input the widgets see.
void Context::process_interactions(FrameInput& input) {
    focus_before_frame_ = focus_;
    outcomes_.clear();
    pointer_delta_ = {};
    auto find_hit = [this](Id id) -> const Hit* {
        for (const Hit& hit : previous_hits_)
            if (hit.id == id)
                return &hit;
        return nullptr;
    };
    auto moved_too_far = [this] {
        if (!pointer_)
            return false;
        const Vec2 d = *pointer_ - press_origin_;
        // Compares squares and so avoids the root. A pointer that has left counts as not moved.
        return d.x * d.x + d.y * d.y > drag_threshold * drag_threshold;
    };
    auto update_drag = [&] {
        // A drag starts once per press, and only for a widget that senses drags. For other
        // widgets, moving too far merely spoils the click.
        if (!pressed_ || dragging_ || !moved_too_far())
            return;
        const Hit* hit = find_hit(*pressed_);
        if (hit != nullptr && hit->sense.drag) {
            dragging_ = true;
            outcomes_[*pressed_].drag_started = true;
        }
    };

    auto& events = input.mutable_events();
    for (std::size_t i = 0; i < events.size();) {
        bool consumed = false;
        if (const auto* moved = std::get_if<PointerMoved>(&events[i])) {
            // Button events carry a position too, so movement is added up from both kinds. The
            // result is the pointer's whole travel within this frame's events.
            if (pointer_)
                pointer_delta_ = pointer_delta_ + (moved->pos - *pointer_);
            pointer_ = moved->pos;
            update_drag();
        } else if (std::holds_alternative<PointerGone>(events[i])) {
            pointer_.reset();
        } else if (const auto* b = std::get_if<PointerButtonEvent>(&events[i])) {
            if (pointer_)
                pointer_delta_ = pointer_delta_ + (b->pos - *pointer_);
            pointer_ = b->pos;
            if (b->button == PointerButton::Primary && b->pressed) {
                // The widget under the press keeps it until the release, even when the pointer
                // leaves. A press on empty space sets this to empty, which clears the focus below.
                pressed_ = top_hit(b->pos, true, true);
                press_origin_ = b->pos;
                press_time_ = time_;
                dragging_ = false;
                long_press_fired_ = false;
                if (focus_ != pressed_)
                    focus_.reset(); // a press elsewhere takes the keyboard focus away
            } else if (b->button == PointerButton::Primary && pressed_) {
                // The release may be the first event to report a far position. Checking again here
                // makes a quick flick a drag that starts and stops in one frame, not a click.
                update_drag();
                const Id id = *pressed_;
                if (dragging_) {
                    outcomes_[id].drag_stopped = true;
                } else if (!long_press_fired_ && !moved_too_far()) {
                    const Hit* hit = find_hit(id);
                    if (hit != nullptr && hit->sense.click && hit->rect.contains(b->pos)) {
                        Outcome& o = outcomes_[id];
                        o.clicked = true;
                        if (last_click_id_ == id &&
                            time_ - last_click_time_ <= double_click_seconds) {
                            o.double_clicked = true;
                            // Forgetting the widget after a double click keeps a quick third click
                            // from counting as another one. Three fast clicks give single, double,
                            // single.
                            last_click_id_.reset();
                        } else {
                            last_click_id_ = id;
                            last_click_time_ = time_;
                        }
                    }
                }
                pressed_.reset();
                dragging_ = false;
            } else if (b->button == PointerButton::Secondary && b->pressed) {
                // The secondary button follows its own path and asks for click-sensing widgets
                // alone. It neither moves the focus nor starts a drag.
                secondary_pressed_ = top_hit(b->pos, true, false);
            } else if (b->button == PointerButton::Secondary && secondary_pressed_) {
                const Hit* hit = find_hit(*secondary_pressed_);
                if (hit != nullptr && hit->rect.contains(b->pos))
                    outcomes_[*secondary_pressed_].secondary_clicked = true;
                secondary_pressed_.reset();
            }
        } else if (const auto* k = std::get_if<KeyEvent>(&events[i]);
                   k != nullptr && k->pressed && !keep_keys_) {
            const bool plain = k->modifiers == Modifiers::none();
            if ((k->key == Key::Enter || k->key == Key::Space) && plain && focus_) {
                const Hit* hit = find_hit(*focus_);
                if (hit != nullptr && hit->enabled && hit->sense.click) {
                    Outcome& o = outcomes_[*focus_];
                    o.clicked = true;
                    o.keyboard_activated = true;
                    consumed = true;
                }
            } else if (k->key == Key::Tab && !k->modifiers.ctrl && !k->modifiers.alt &&
                       !k->modifiers.command) {
                const auto before = focus_;
                move_focus(k->modifiers.shift);
                // With a single focusable widget the focus does not change, yet Tab still counts
                // as used. If nothing can take the focus and nothing has it, the key stays in the
                // input.
                consumed = focus_ != before || focus_.has_value();
            }
        }
        // After an erase the next event has moved into this index, so the index advances only when
        // the event is kept.
        if (consumed)
            events.erase(events.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }

    // A held button sends no events, so time alone must trigger the long press. The remaining wait
    // is requested as a repaint, and the fired flag makes it happen once per press and blocks the
    // click on release.
    if (pressed_ && !dragging_ && !long_press_fired_ && !moved_too_far()) {
        const double held = time_ - press_time_;
        if (held >= long_press_seconds) {
            outcomes_[*pressed_].long_pressed = true;
            long_press_fired_ = true;
        } else {
            request_repaint_after(long_press_seconds - held);
        }
    }
}

// Registers a widget's rectangle for the coming round and reports what happened to it in this one.
// Results refer to the previous pass's layout, so a widget needs the same id from frame to frame
// to receive its clicks.
Response Context::interact(const Ui& ui, Rect rect, Id id, Sense sense) {
    Response r;
    r.id = id;
    r.rect = rect;
    r.sense = sense;
    r.enabled = ui.is_enabled();
    if (ui.is_sizing_pass() || !ui.is_visible())
        return r; // laid out only: it neither senses nor blocks anything
    // The part cut away by the clip rectangle, such as content scrolled out of view, can neither
    // be hovered nor block other widgets.
    const Rect visible = rect.intersect(ui.clip_rect());
    const bool senses = ui.is_enabled() && (sense.click || sense.drag);
    // Disabled widgets are recorded too. top_hit skips them, but run still finds their id and does
    // not drop the focus as if they had vanished. Layer 0 is a placeholder that order_layers fills
    // in.
    hits_.push_back({id, visible, sense, 0, ui.is_enabled(), current_window()});
    if (!ui.is_enabled())
        return r;

    if (pointer_ && visible.contains(*pointer_) && (!pressed_ || *pressed_ == id)) {
        if (senses) {
            const auto top = top_hit(*pointer_, true, true);
            // When the previous pass knew no sensing widget at this point, as for one that has
            // just appeared, the widget counts as hovered.
            r.hovered = !top || *top == id;
        } else {
            // A plain label reacts even when something covers it. show_tooltip sorts that case out
            // once the layers are known.
            r.hovered = true;
        }
    }
    r.pressed = pressed_ == id;
    r.dragged = dragging_ && pressed_ == id;
    if (r.dragged)
        r.drag_delta = pointer_delta_;
    if (r.pressed)
        r.press_origin = press_origin_;
    if (r.hovered || r.pressed)
        r.pointer_pos = pointer_;
    if (auto it = outcomes_.find(id); it != outcomes_.end()) {
        // One-shot results are taken once, so a rerun pass does not act on them again.
        const Outcome& o = it->second;
        r.clicked = o.clicked;
        r.secondary_clicked = o.secondary_clicked;
        r.double_clicked = o.double_clicked;
        r.long_pressed = o.long_pressed;
        r.keyboard_activated = o.keyboard_activated;
        r.drag_started = o.drag_started;
        r.drag_stopped = o.drag_stopped;
        outcomes_.erase(it);
    }
    r.has_focus = focus_ == id;
    // Compared with the focus at the start of the frame, so a rerun pass reports the gain again
    // and not just the pass that was dropped.
    r.gained_focus = r.has_focus && focus_before_frame_ != id;
    return r;
}

// Feeds the toolkit from the unfiltered events, so it also sees keys that process_interactions has
// used up for the kit's widgets.
void Context::apply_to_toolkit(const RawInput& raw) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = im(raw.screen_size);
    io.DisplayFramebufferScale = ImVec2(pixels_per_point_, pixels_per_point_);
    // The first frame has no predecessor and assumes a sixtieth of a second. The clamp matters
    // because the toolkit needs a positive step, and it keeps a long pause from counting as more
    // than one second.
    const double dt = last_time_ < 0.0 ? 1.0 / 60.0 : raw.time - last_time_;
    io.DeltaTime = static_cast<float>(std::clamp(dt, 1.0e-4, 1.0));
    last_time_ = raw.time;
    // The toolkit reads buttons and keys as states once a frame, so a press released within
    // the same frame's events (a quick tap, a remote desktop, a touch screen) would never
    // reach it and its text field would not take the click. Such a release, and everything
    // after it, is fed to the toolkit in the next frame instead, which is asked for at once.
    std::vector<Event> events = std::exchange(toolkit_backlog_, {});
    // Events held back last time go first, so their order is preserved.
    events.insert(events.end(), raw.events.begin(), raw.events.end());
    std::vector<int> pressed_buttons;
    std::vector<int> pressed_keys;
    // Remembers the presses of this batch and reports a release whose press was seen in it. Press,
    // release, press of one button feeds the first press now and holds back the other two. A
    // release of something pressed in an earlier frame passes straight through.
    const auto released_after_press = [](std::vector<int>& pressed, int code, bool down) {
        if (down) {
            pressed.push_back(code);
            return false;
        }
        return std::find(pressed.begin(), pressed.end(), code) != pressed.end();
    };
    for (auto it = events.begin(); it != events.end(); ++it) {
        const auto* button = std::get_if<PointerButtonEvent>(&*it);
        const auto* key = std::get_if<KeyEvent>(&*it);
        if ((button != nullptr &&
             released_after_press(pressed_buttons, static_cast<int>(button->button),
                                  button->pressed)) ||
            (key != nullptr &&
             released_after_press(pressed_keys, static_cast<int>(key->key), key->pressed))) {
            toolkit_backlog_.assign(it, events.end());
            request_repaint();
            break;
        }
        const Event& event = *it;
        if (const auto* moved = std::get_if<PointerMoved>(&event)) {
            io.MousePos = im(moved->pos);
        } else if (const auto* b = std::get_if<PointerButtonEvent>(&event)) {
            io.MousePos = im(b->pos);
            io.MouseDown[static_cast<int>(b->button)] = b->pressed;
        } else if (const auto* w = std::get_if<WheelEvent>(&event)) {
            // The toolkit scrolls by lines.
            const float per_line = w->unit == WheelUnit::Point ? 1.0f / wheel_points_per_line
                                   : w->unit == WheelUnit::Page
                                       ? wheel_points_per_page / wheel_points_per_line
                                       : 1.0f;
            // Added up rather than assigned, so several wheel events in one frame all count.
            io.MouseWheel += w->lines.y * per_line;
            io.MouseWheelH += w->lines.x * per_line;
        } else if (const auto* k = std::get_if<KeyEvent>(&event)) {
            io.KeysDown[static_cast<int>(k->key)] = k->pressed;
            io.KeyCtrl = k->modifiers.ctrl;
            io.KeyShift = k->modifiers.shift;
            io.KeyAlt = k->modifiers.alt;
        } else if (const auto* t = std::get_if<TextEvent>(&event)) {
            io.AddInputCharactersUTF8(t->text.c_str());
        } else if (std::holds_alternative<PointerGone>(event)) {
            // This position is the toolkit's own mark for a missing mouse.
            io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        }
    }
}

namespace {

/// Latin, punctuation, arrows and shapes are baked for every font; other glyphs as they appear.
constexpr std::uint16_t base_ranges[] = {0x0020, 0x024F, 0x2000, 0x206F, 0x20A0,
                                         0x20CF, 0x2190, 0x21FF, 0x25A0, 0x25FF};

bool in_base_ranges(char32_t c) {
    // The array holds inclusive pairs of first and last character, hence the step of two. U+0041
    // falls into the first pair, while U+4E2D falls into none and has to be requested.
    for (std::size_t i = 0; i < std::size(base_ranges); i += 2)
        if (c >= base_ranges[i] && c <= base_ranges[i + 1])
            return true;
    return false;
}

/// The builder sizes a face by its line extent (ascender to descender); this is that extent per
/// em, so that faces merged into one font can be given the same em. 0 when unreadable.
float extent_per_em(const FontBytes& face) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return 0.0f;
    float extent = 0.0f;
    FT_Face ft_face = nullptr;
    if (FT_New_Memory_Face(library, face.bytes.data(), static_cast<FT_Long>(face.bytes.size()),
                           face.face_index, &ft_face) == 0) {
        if (ft_face->units_per_EM > 0)
            extent = static_cast<float>(ft_face->ascender - ft_face->descender) /
                     static_cast<float>(ft_face->units_per_EM);
        FT_Done_Face(ft_face);
    }
    FT_Done_FreeType(library);
    return extent;
}

/// Uploads a built atlas as a texture and points the atlas at it; its pixels are then dropped.
TextureHandle upload_atlas(TextureStore& textures, ImFontAtlas& atlas, const std::string& name) {
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    // The atlas is white with coverage in alpha; premultiplied, every channel is the coverage.
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    std::vector<std::uint8_t> premultiplied(count);
    for (std::size_t i = 0; i < count; i += 4) {
        const Color32 c =
            Color32::from_straight(pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]);
        premultiplied[i] = c.r;
        premultiplied[i + 1] = c.g;
        premultiplied[i + 2] = c.b;
        premultiplied[i + 3] = c.a;
    }
    TextureHandle texture = textures.upload(name, width, height, premultiplied, {});
    // The atlas carries the store's texture id, which copy_draw_list later passes on with each
    // command. A failed upload leaves the id 0.
    atlas.SetTexID(
        reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture ? texture->id() : 0)));
    atlas.ClearTexData();
    return texture;
}

} // namespace

// Reads a face once per name and remembers the result, a failed 0 included. Since the name is the
// key, the cache must be emptied whenever the definitions change.
float Context::face_extent(const std::string& name, const FontBytes& face) {
    auto [it, added] = font_extents_.try_emplace(name, 0.0f);
    if (added)
        it->second = extent_per_em(face);
    return it->second;
}

namespace {

/// A family at a size in points, as the atlases are kept.
using SizeKey = std::pair<std::string, float>;

// The atlas is created with IM_NEW, so it must be released with the toolkit's matching macro and
// not with plain delete.
struct AtlasDelete {
    void operator()(ImFontAtlas* atlas) const noexcept { IM_DELETE(atlas); }
};

/// One family at one size, in an atlas of its own: a new size or a new glyph makes only that
/// atlas again, not those of every size in use.
struct SizeAtlas {
    std::unique_ptr<ImFontAtlas, AtlasDelete> atlas; // none when no face could be read
    TextureHandle texture;
    std::vector<std::uint16_t> ranges; // alive while the atlas refers to them
};

struct FontAtlases {
    std::map<SizeKey, SizeAtlas> sizes;
    std::set<SizeKey> stale; // to be made (again) before the next frame
    bool reset = true;       // every size is made again: new definitions or pixel density
};

Id atlases_id() {
    return Id::make("rudez.font-atlases");
}

} // namespace

void Context::set_font_definitions(FontDefinitions definitions) {
    font_defs_ = std::move(definitions);
    // A glyph the old faces lacked may exist in the new ones, and a name may now stand for other
    // bytes, so both caches are emptied.
    font_unavailable_.clear();
    font_extents_.clear();
    // The atlases in use stay until the new ones replace them before the next frame.
    data_.get_temp_or_insert<FontAtlases>(atlases_id()).reset = true;
    fonts_dirty_ = true;
}

// All font requests and lookups by FontId pass through here, so they agree on the key. An unknown
// family is treated as proportional.
Context::FontKey Context::font_key(const FontId& id) const {
    const bool known = font_defs_.families.contains(id.family);
    return {known ? id.family : std::string("proportional"), ladder_size(id.size)};
}

// Returns a font that can be used now and notes what is missing for the next rebuild. Each size or
// glyph triggers one rebuild request when it is first asked for, and the insert results below tell
// whether it is new.
ImFont* Context::font_for(const FontId& id, std::string_view text) {
    const FontKey key = font_key(id);
    const auto make_again = [&] {
        mark_stale(key);
        request_repaint();
    };
    auto baked = font_baked_.find(key);
    ImFont* font = baked != font_baked_.end() ? baked->second : nullptr;
    if (font == nullptr) {
        if (font_wanted_.emplace(key, std::set<char32_t>{}).second)
            make_again();
        // Meanwhile the nearest baked size of the family, else the default font.
        for (const auto& [other, f] : font_baked_)
            if (other.family == key.family && (font == nullptr || other.size <= key.size))
                font = f;
        if (font == nullptr)
            font = ImGui::GetIO().FontDefault != nullptr ? ImGui::GetIO().FontDefault
                                                         : ImGui::GetFont();
    }
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        unsigned int c = 0;
        const int n = ImTextCharFromUtf8(&c, p, end);
        // A result of 0 still advances by one byte, so the loop is sure to end.
        p += n > 0 ? n : 1;
        // Control characters are never baked, characters above 0xFFFF do not fit the 16-bit glyph
        // index, and the base ranges are part of each atlas already.
        if (c < 0x20 || c > 0xFFFF || in_base_ranges(c))
            continue;
        if (baked != font_baked_.end() &&
            baked->second->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr)
            continue;
        // Glyphs that no face has are remembered after a rebuild. Without this test they would be
        // looked for again each time the text is drawn.
        if (auto gone = font_unavailable_.find(key);
            gone != font_unavailable_.end() && gone->second.contains(c))
            continue;
        if (font_wanted_[key].insert(c).second)
            make_again();
    }
    return font;
}

// Orders a size ahead of its use without asking for a repaint, so it is made whenever the next
// rebuild comes.
void Context::want_font(const FontId& id) {
    const FontKey key = font_key(id);
    if (font_wanted_.emplace(key, std::set<char32_t>{}).second)
        mark_stale(key);
}

void Context::mark_stale(const FontKey& key) {
    // Both marks belong together: the set says which atlases to make, and the flag is what run
    // checks before it rebuilds at all.
    data_.get_temp_or_insert<FontAtlases>(atlases_id()).stale.insert({key.family, key.size});
    fonts_dirty_ = true;
}

// Says what can be drawn right now. A size that has not been baked gives false, and asking does
// not request it.
bool Context::has_glyph(const FontId& id, char32_t c) const {
    auto baked = font_baked_.find(font_key(id));
    return baked != font_baked_.end() && c <= 0xFFFF &&
           baked->second->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
}

// Makes the stale atlases again, or all wanted sizes after a reset. It runs outside a toolkit
// frame, either before the first pass or after a dropped one has ended, because it replaces fonts
// that the pass draws with.
void Context::rebuild_fonts() {
    ImGuiIO& io = ImGui::GetIO();
    if (!io.Fonts->IsBuilt()) {
        // The toolkit's built-in font: drawn where no face of a family can be read.
        io.Fonts->AddFontDefault();
        io.Fonts->Build();
        font_texture_ = upload_atlas(*textures_, *io.Fonts, "rudez-font-atlas");
    }
    FontAtlases& atlases = data_.get_temp_or_insert<FontAtlases>(atlases_id());
    // The interface's default size is always wanted, since the toolkit's default font is taken
    // from it at the end.
    font_wanted_.try_emplace(FontKey{"proportional", 14.0f});
    const bool reset = std::exchange(atlases.reset, false);
    for (const auto& [key, extra] : font_wanted_)
        if (reset || !font_baked_.contains(key))
            atlases.stale.insert({key.family, key.size});

    bool all_built = true;
    // The set is emptied before the loop runs, so each entry is handled once.
    for (const SizeKey& size_key : std::exchange(atlases.stale, {})) {
        const FontKey key{size_key.first, size_key.second};
        SizeAtlas made;
        auto family = font_defs_.families.find(key.family);
        if (family == font_defs_.families.end()) {
            font_baked_.erase(key);
            atlases.sizes.erase(size_key);
            continue;
        }
        // The glyphs: the base ranges, the preloaded text and what was asked for at run time,
        // as ranges of consecutive characters.
        std::set<char32_t> chars = preloaded_glyphs(*this, key.family);
        chars.insert(font_wanted_[key].begin(), font_wanted_[key].end());
        made.ranges.assign(std::begin(base_ranges), std::end(base_ranges));
        // Merges neighbours into runs. The characters 4E00, 4E01 and 4E05 become the pairs
        // 4E00–4E01 and 4E05–4E05. The toolkit reads the list up to the closing 0.
        for (auto it = chars.begin(); it != chars.end();) {
            const char32_t first = *it;
            char32_t last = first;
            for (++it; it != chars.end() && *it == last + 1; ++it)
                last = *it;
            if (first < 0x20 || last > 0xFFFF)
                continue;
            made.ranges.push_back(static_cast<std::uint16_t>(first));
            made.ranges.push_back(static_cast<std::uint16_t>(last));
        }
        made.ranges.push_back(0);

        made.atlas.reset(IM_NEW(ImFontAtlas)());
        ImFontAtlas& atlas = *made.atlas;
        atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
        ImFont* first = nullptr;
        float first_extent = 0.0f;
        for (const std::string& name : family->second) {
            auto face = font_defs_.fonts.find(name);
            // Too short to be any font: never handed to the builder.
            if (face == font_defs_.fonts.end() || face->second.bytes.size() < 128)
                continue;
            // A fallback face gets the em of the first one, so its glyphs match in size.
            float size_pixels = key.size * baked_pixels_per_point_;
            const float extent = face_extent(name, face->second);
            if (first == nullptr)
                first_extent = extent;
            else if (extent > 0.0f && first_extent > 0.0f)
                size_pixels *= extent / first_extent;
            ImFontConfig config;
            // The bytes belong to the font definitions, so the atlas must not free them.
            config.FontDataOwnedByAtlas = false;
            // The first face that is found starts the font, and later ones add glyphs to it. The
            // order of names in the family is thus the order of preference.
            config.MergeMode = first != nullptr;
            config.FontNo = face->second.face_index;
            std::snprintf(config.Name, sizeof config.Name, "%s %g", name.c_str(),
                          static_cast<double>(key.size));
            ImFont* font = atlas.AddFontFromMemoryTTF(
                const_cast<std::uint8_t*>(face->second.bytes.data()),
                static_cast<int>(face->second.bytes.size()), size_pixels, &config,
                reinterpret_cast<const ImWchar*>(made.ranges.data()));
            if (first == nullptr)
                first = font;
        }
        const bool built = first != nullptr && atlas.Build();
        if (first != nullptr && !built && built_font_defs_) {
            // A face the builder cannot read (a damaged font file that looked like a font): go
            // back to the fonts of the last atlases that built, so one bad fallback face never
            // takes the interface font with it.
            font_defs_ = std::move(*built_font_defs_);
            // The saved definitions are given up before the nested call. Should they fail as well,
            // that call falls through to the built-in font instead of recursing again.
            built_font_defs_.reset();
            font_extents_.clear();
            atlases.reset = true;
            rebuild_fonts();
            return;
        }
        all_built = all_built && built;
        std::set<char32_t>& unavailable = font_unavailable_[key];
        unavailable.clear();
        if (!built) {
            // No face the builder can read: this size draws with the toolkit's built-in font.
            made.atlas.reset();
            font_baked_[key] = io.Fonts->Fonts[0];
            unavailable = std::move(chars);
        } else {
            // Records which requested characters no face could supply, so that font_for stops
            // asking for them.
            for (char32_t c : chars)
                if (c > 0xFFFF || first->FindGlyphNoFallback(static_cast<ImWchar>(c)) == nullptr)
                    unavailable.insert(c);
            char name[96];
            std::snprintf(name, sizeof name, "rudez-font-atlas %s %g", key.family.c_str(),
                          static_cast<double>(key.size));
            made.texture = upload_atlas(*textures_, atlas, name);
            font_baked_[key] = first;
        }
        // The atlas it replaces goes only now, once nothing refers to its font.
        atlases.sizes[size_key] = std::move(made);
    }
    // Definitions become the fallback for a later failure only after a round in which each atlas
    // built.
    if (all_built)
        built_font_defs_ = font_defs_;
    // Undoes the density for text the toolkit sizes itself: a font baked at 28 pixels for density
    // 2 is scaled by 0.5 and comes out at 14 points.
    io.FontGlobalScale = 1.0f / baked_pixels_per_point_; // the toolkit's own widgets
    auto body = font_baked_.find(FontKey{"proportional", 14.0f});
    io.FontDefault = body != font_baked_.end() ? body->second : io.Fonts->Fonts[0];
    fonts_dirty_ = false;
}

// Copies the toolkit's buffers because it reuses them in the next frame. The vertices are taken as
// raw memory, so Vertex must match the toolkit's layout, and the assertion checks its size alone.
DrawList copy_draw_list(const ImDrawList& list) {
    static_assert(sizeof(Vertex) == sizeof(ImDrawVert));
    DrawList out;
    out.vertices.resize(static_cast<std::size_t>(list.VtxBuffer.Size));
    if (!out.vertices.empty())
        std::memcpy(static_cast<void*>(out.vertices.data()), list.VtxBuffer.Data,
                    out.vertices.size() * sizeof(Vertex));
    out.indices.assign(list.IdxBuffer.Data, list.IdxBuffer.Data + list.IdxBuffer.Size);
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        // Callback commands and empty ones draw no triangles and are left out. The offsets of the
        // others still fit, as the index buffer is copied whole.
        if (cmd.UserCallback != nullptr || cmd.ElemCount == 0)
            continue;
        out.commands.push_back(
            {{{cmd.ClipRect.x, cmd.ClipRect.y}, {cmd.ClipRect.z, cmd.ClipRect.w}},
             static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(cmd.TextureId)),
             cmd.IdxOffset,
             cmd.ElemCount,
             cmd.VtxOffset});
    }
    return out;
}

DrawList Context::copy_list(const void* im_list) const {
    return copy_draw_list(*static_cast<const ImDrawList*>(im_list));
}

// Runs one frame: it takes in the events, brings the fonts up to date, builds one or more passes
// and copies out the drawing of the last. The lock is held throughout, so frames of different
// contexts never overlap.
FrameOutput Context::run(const RawInput& raw, const std::function<void(Ui&)>& build) {
    std::lock_guard lock(frame_lock());
    CurrentContext current(imgui_);
    time_ = raw.time;
    pixels_per_point_ = raw.pixels_per_point > 0.0f ? raw.pixels_per_point : 1.0f;
    if (pixels_per_point_ != baked_pixels_per_point_) {
        // Glyphs are baked at the screen's pixel size; text is always drawn at a size in
        // points, so the same fonts serve at any density.
        baked_pixels_per_point_ = pixels_per_point_;
        data_.get_temp_or_insert<FontAtlases>(atlases_id()).reset = true;
        fonts_dirty_ = true;
    }
    ++frame_number_;
    repaint_after_ = std::numeric_limits<double>::infinity();
    discard_reasons_.clear();
    cursor_ = CursorIcon::Default;
    pass_index_ = 0;
    window_focused_ = raw.focused;
    close_requested_ = raw.close_requested;
    primary_pressed_ = false;
    primary_release_.reset();
    // With no events at all this is true as well.
    only_pointer_motion_ = std::all_of(raw.events.begin(), raw.events.end(), [](const Event& e) {
        return std::holds_alternative<PointerMoved>(e) || std::holds_alternative<PointerGone>(e);
    });
    for (const Event& event : raw.events)
        if (const auto* b = std::get_if<PointerButtonEvent>(&event)) {
            primary_pressed_ |= b->button == PointerButton::Primary && b->pressed;
            if (b->button == PointerButton::Primary && !b->pressed)
                primary_release_ = b->pos;
            // Unlike the two values above, this is not reset per frame, so a button held for
            // several frames stays marked as down.
            buttons_down_[static_cast<std::size_t>(b->button)] = b->pressed;
        }

    // A hover text waits for the pointer to rest: any pointer event starts the wait again.
    if (std::any_of(raw.events.begin(), raw.events.end(), [](const Event& e) {
            return std::holds_alternative<PointerMoved>(e) ||
                   std::holds_alternative<PointerButtonEvent>(e) ||
                   std::holds_alternative<WheelEvent>(e) || std::holds_alternative<PointerGone>(e);
        }))
        tooltip_since_ = time_;

    // The request covers one frame and has to be renewed in each frame that still needs it.
    keep_keys_ = std::exchange(keep_keys_next_, false);
    // process_interactions removes used events from this copy, while the toolkit below is fed from
    // the untouched original.
    FrameInput input(raw);
    process_interactions(input);
    apply_to_toolkit(raw);
    if (fonts_dirty_)
        rebuild_fonts();

    FrameOutput out;
    for (;; ++pass_index_) {
        ++pass_number_;
        input_.emplace(input);
        hits_.clear();
        records_.clear();
        raised_layers_.clear();
        tooltip_offers_.clear();
        const std::size_t reasons_before = discard_reasons_.size();
        pass_reasons_start_ = reasons_before;
        // Mapping the style is skipped while the same style object stays in place. A style
        // replaced during a dropped pass is picked up by the rerun.
        if (const auto wanted = style(); wanted != mapped_style_) {
            map_to_imgui(*wanted, ImGui::GetStyle());
            mapped_style_ = wanted;
        }
        ImGui::NewFrame();
        const Rect screen = input_->screen_rect();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(im(screen.size()));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::Begin("##rudez-root", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                         ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav |
                         ImGuiWindowFlags_NoScrollWithMouse);
        ImGui::PopStyleVar(2);
        {
            Ui root(*this, Id::make("root"), screen, screen, style(), ImGui::GetWindowDrawList(),
                    nullptr);
            build(root);
        }
        ImGui::End();
        // The tooltip is chosen by layer, so the layers must be settled before it.
        order_layers();
        show_tooltip();
        // Text asked for a size or glyphs the atlases do not hold yet: rather than show a frame
        // of stand-in glyphs, make them now and draw the pass again.
        const bool fonts_late = fonts_dirty_;
        if (can_run_another_pass() && (discard_reasons_.size() > reasons_before || fonts_late)) {
            // Drop this pass's drawing. Its one-shot input has been acted on; the rerun sees
            // the same pointer state but no new presses, wheel steps or typed text.
            ImGui::EndFrame();
            if (fonts_late)
                rebuild_fonts();
            // The rerun hit-tests against the layout that was just built, not the one from the
            // frame before.
            previous_hits_ = hits_;
            // Whatever the dropped pass took out of its input stays taken.
            input = *input_;
            ImGuiIO& io = ImGui::GetIO();
            io.MouseWheel = 0.0f;
            io.MouseWheelH = 0.0f;
            io.InputQueueCharacters.resize(0);
            // The toolkit needs a positive step, and a tiny one keeps its timers from counting the
            // same frame twice.
            io.DeltaTime = 1.0e-4f;
            continue;
        }
        ImGui::Render();
        break;
    }
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i)
        out.lists.push_back(copy_list(data->CmdLists[i]));

    // Checked after the last pass alone, since a dropped pass may have been incomplete. A disabled
    // widget still counts as present.
    if (focus_ &&
        std::none_of(hits_.begin(), hits_.end(), [&](const Hit& h) { return h.id == *focus_; }))
        focus_.reset(); // the focused widget is gone
    previous_hits_ = std::move(hits_);
    hits_.clear();
    // A request through the signal overrides any later time the widgets asked for.
    if (signal_->take())
        repaint_after_ = 0.0;
    out.screen_size = raw.screen_size;
    out.pixels_per_point = pixels_per_point_;
    out.repaint_after = repaint_after_;
    // The index counts from 0, so a frame without a rerun reports one pass.
    out.passes = pass_index_ + 1;
    out.discard_reasons = discard_reasons_;
    out.widgets = std::move(records_);
    records_.clear();
    out.cursor = cursor_ != CursorIcon::Default ? cursor_ : cursor_of(ImGui::GetMouseCursor());
    input_.reset();
    return out;
}

// Opens a toolkit window of its own for the content and returns the size the content used. The
// name comes from the id, so the same id finds the same window again in the next frame.
Vec2 Context::show_layer(const LayerOptions& options, const std::function<void(Ui&)>& content) {
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBackground |
                             ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoFocusOnAppearing;
    // Without a fixed size the window follows its content, which is measured below.
    if (!options.size)
        flags |= ImGuiWindowFlags_AlwaysAutoResize;
    if (options.order == LayerOptions::Order::Background)
        flags |= ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::SetNextWindowPos(im(options.pos));
    if (options.size)
        ImGui::SetNextWindowSize(im(*options.size));
    char name[40];
    std::snprintf(name, sizeof name, "##rudez-layer-%016" PRIx64, options.id.value);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
    ImGui::Begin(name, nullptr, flags);
    ImGui::PopStyleVar(3);
    // The comparisons rely on the enum running from Background up to Tooltip. Menus and tooltips
    // are also noted, so that order_layers can raise them again when everything has been shown.
    if (options.order >= LayerOptions::Order::Foreground)
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    if (options.order >= LayerOptions::Order::Menu)
        raised_layers_.emplace_back(ImGui::GetCurrentWindow(), options.order);
    // Outside a frame there is no input and hence no screen size, so the area is left unbounded.
    const Rect screen = input_ ? input_->screen_rect() : Rect::everything();
    const Rect max_rect = options.size ? Rect::from_min_size(options.pos, *options.size)
                                       : Rect{options.pos, screen.max};
    Vec2 used;
    {
        Ui ui(*this, options.id, max_rect, screen, style(), ImGui::GetWindowDrawList(), nullptr);
        if (options.sizing_pass)
            ui.begin_sizing_pass();
        content(ui);
        used = ui.min_rect().size();
    }
    // Gives the toolkit an item as large as the content, from which an auto-sized window takes its
    // size. The minimum of 1 keeps the item from being empty.
    ImGui::Dummy(ImVec2(std::max(used.x, 1.0f), std::max(used.y, 1.0f)));
    ImGui::End();
    return used;
}

Vec2 Context::show_popup(Id id, Vec2 pos, const std::function<void(Ui&)>& content) {
    struct PopupMemo {
        std::uint64_t last_frame = 0;
    };
    PopupMemo& memo = data_.get_temp_or_insert<PopupMemo>(id.with("rudez-popup"));
    // A popup shown in frame 7 is not new in frame 8, since 7 + 1 < 8 is false, but it is new in
    // frame 9 after a gap. In a rerun of the same frame the memo is already current, so the popup
    // is shown normally instead of being sized again.
    const bool is_new = memo.last_frame + 1 < frame_number_;
    memo.last_frame = frame_number_;
    if (is_new)
        request_discard("size the new popup");
    return show_layer({id, pos, std::nullopt, LayerOptions::Order::Foreground, is_new}, content);
}

// A missing file counts as success and changes nothing. The type and the size are checked before
// the file is opened and the buffer allocated, so a directory or an oversized file costs no
// memory.
std::expected<void, StateFileError> Context::load_state(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || status.type() == std::filesystem::file_type::not_found)
        return {}; // nothing saved yet
    if (status.type() != std::filesystem::file_type::regular)
        return std::unexpected(StateFileError{path.string(), "not a regular file"});
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return std::unexpected(StateFileError{path.string(), ec});
    if (size > state_file_limit)
        return std::unexpected(StateFileError{path.string(), "larger than 4 MiB"});
    std::ifstream file(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!file.read(text.data(), static_cast<std::streamsize>(text.size())))
        return std::unexpected(StateFileError{path.string(), "could not be read"});
    load_state_text(text);
    return {};
}

// Replaces the persisted values. A non-empty text goes through the settings handler registered in
// the constructor, which clears the old values first. The empty case does the same by hand.
void Context::load_state_text(std::string_view text) {
    std::lock_guard lock(frame_lock());
    CurrentContext current(imgui_);
    if (text.empty()) {
        // The toolkit measures an empty text with strlen, past the end of a view.
        data_.clear_persisted();
        return;
    }
    ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
}

std::string Context::state_text() {
    std::lock_guard lock(frame_lock());
    CurrentContext current(imgui_);
    std::size_t size = 0;
    const char* data = ImGui::SaveIniSettingsToMemory(&size);
    // The text belongs to a buffer inside the toolkit context, so it is copied while the lock is
    // still held.
    return std::string(data, size);
}

std::expected<void, StateFileError> Context::save_state(const std::filesystem::path& path) {
    const std::string text = state_text();
    std::error_code ec;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    // Looks at the error code because create_directories also returns false when the directory
    // already exists. Without a parent path the code is still clear.
    if (ec)
        return std::unexpected(StateFileError{path.string(), ec});
    // Written beside and renamed over, so a crash mid-write never leaves half a file.
    std::filesystem::path temp = path;
    temp += ".tmp";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Writing may stop at the stream's buffer, so the flush brings a failure such as a full
        // disk to light before the check. The enclosing block closes the file before the rename.
        file.flush();
        if (!file)
            return std::unexpected(StateFileError{path.string(), "could not be written"});
    }
    std::filesystem::rename(temp, path, ec);
    if (ec)
        return std::unexpected(StateFileError{path.string(), ec});
    return {};
}

} // namespace rudez

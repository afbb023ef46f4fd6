/*
 * Shows a plug-in's editor view in its own X11 window, driven by one dedicated thread.
 * spawn_editor_window starts that thread and blocks until it reports an attached view or an error
 * through a one-message channel. The thread opens the view, connects to the display, builds the
 * window, attaches the view and then polls until a close request, the window's end or a lost
 * connection. Two shared atomics link both sides: close_requested asks the thread to stop, running
 * tells whether the editor is up. Resize requests may come from other threads, so they pass
 * through a locked queue, and X calls stay on the editor thread.
 */
#include "vst3_host/editor/linux.hpp"

#include <pthread.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include "vst3/gui.hpp"
#include "vst3_host/com/frame.hpp"
#include "vst3_host/editor/embedded.hpp"

namespace vst3_host {

namespace {

// Sleep between two passes of the event loop. A close request or a queued resize can wait about
// this long before it is noticed.
constexpr auto pass_pause = std::chrono::milliseconds(8);
constexpr std::int16_t window_x = 120;
constexpr std::int16_t window_y = 100;

HostError unavailable(base::Cause<std::error_code> detail) {
    return HostError{host_error::EditorUnavailable{std::move(detail)}};
}

// Two 32-bit edges can lie further apart than 32 bits hold, so the subtraction is done in 64 bits:
// low -2147483648 and high 1 give 2147483649, which is clamped to 2147483647.
std::int32_t saturating_difference(std::int32_t low, std::int32_t high) noexcept {
    const std::int64_t wide = static_cast<std::int64_t>(high) - low;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        wide, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

/// The attach result: at most one message from the editor thread; the thread's end without
/// one closes it.
struct AttachChannel {
    std::mutex lock;
    std::condition_variable ready;
    // An empty outer optional means nothing was sent yet; a filled inner one is the reason the
    // attach failed.
    std::optional<std::optional<HostError>> message; // empty inner: attached
    // Also becomes true after a delivered message, so a reader has to look at the message first.
    bool closed = false;
};

// Move-only, so one live object at a time can close the channel. A moved-from sender holds a null
// pointer and its destructor does nothing.
class AttachSender {
public:
    explicit AttachSender(std::shared_ptr<AttachChannel> channel) noexcept
        : channel_(std::move(channel)) {}
    AttachSender(AttachSender&&) noexcept = default;
    AttachSender(const AttachSender&) = delete;
    // Runs on every way out of the editor thread's work, exceptions included, so the waiting
    // spawner cannot hang.
    ~AttachSender() {
        if (!channel_)
            return;
        {
            const std::lock_guard guard(channel_->lock);
            channel_->closed = true;
        }
        channel_->ready.notify_all();
    }
    void send(std::optional<HostError> message) noexcept {
        if (!channel_)
            return;
        {
            const std::lock_guard guard(channel_->lock);
            // The first message wins; a later one is dropped.
            if (channel_->message)
                return;
            try {
                channel_->message.emplace(std::move(message));
            } catch (...) {
                return; // the spawner sees the channel close instead
            }
        }
        channel_->ready.notify_all();
    }

private:
    std::shared_ptr<AttachChannel> channel_;
};

/// The view's resize requests, from whichever thread the plug-in calls resizeView on.
struct ResizeChannel {
    std::mutex lock;
    std::deque<std::pair<std::int32_t, std::int32_t>> sizes;
};

// Returns the newest size and discards the rest: with 400x300, 500x400 and 600x450 queued, the
// window is configured once, to 600x450.
std::optional<std::pair<std::int32_t, std::int32_t>> drain_resizes(ResizeChannel& channel) {
    const std::lock_guard guard(channel.lock);
    if (channel.sizes.empty())
        return std::nullopt;
    const auto last = channel.sizes.back();
    channel.sizes.clear();
    return last;
}

// Disconnects on early returns, also for a connection that came back in an error state. The normal
// teardown sets raw to null first, which prevents a second disconnect.
struct Connection {
    xcb_connection_t* raw = nullptr;
    ~Connection() {
        if (raw != nullptr)
            xcb_disconnect(raw);
    }
};

// Blocks for a server round trip. The zero argument lets the server create a name it does not know
// yet, so XCB_ATOM_NONE here means the request failed. The reply is allocated by xcb and has to be
// freed.
xcb_atom_t intern_atom(xcb_connection_t* c, std::string_view name) {
    const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (reply == nullptr)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// Borrowed pointers throughout: run_editor_window keeps their targets alive until the loop has
// returned.
struct OpenWindow {
    xcb_connection_t* connection;
    xcb_window_t window;
    bool close_protocol;
    xcb_atom_t delete_window;
    vst3::IPlugView* view;
    ResizeChannel* resizes;
    const std::atomic<bool>* close_requested;
};

void run_editor_event_loop(const OpenWindow& w) {
    // The spawner may drop its EditorWindow right after the attach message, so the flag is tested
    // before the first pass too.
    if (w.close_requested->load())
        return;
    // Zero sizes are filtered out below, so the first usable configure event differs from these
    // values and reaches the view.
    std::uint16_t reported_width = 0;
    std::uint16_t reported_height = 0;
    for (;;) {
        // Only the window is resized here. The view hears of it through onSize, once the server
        // answers with a configure event.
        if (const auto size = drain_resizes(*w.resizes)) {
            const std::uint32_t values[] = {static_cast<std::uint32_t>(size->first),
                                            static_cast<std::uint32_t>(size->second)};
            xcb_configure_window(w.connection, w.window,
                                 XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
            // Polling for events does not send buffered requests, so without the flush the resize
            // could stay in the client.
            xcb_flush(w.connection);
        }
        // Each configure event in the pass overwrites this, so dragging an edge costs the view one
        // onSize call per pass.
        std::optional<std::pair<std::uint16_t, std::uint16_t>> pending;
        while (xcb_generic_event_t* event = xcb_poll_for_event(w.connection)) {
            bool end = false;
            // The top bit marks events another client sent, such as a window manager's close
            // message. Masking it lets those match the same cases.
            switch (event->response_type & 0x7f) {
            case XCB_CONFIGURE_NOTIFY: {
                const auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                if (e->window == w.window && e->width != 0 && e->height != 0)
                    pending.emplace(e->width, e->height);
                break;
            }
            case XCB_CLIENT_MESSAGE: {
                const auto* e = reinterpret_cast<xcb_client_message_event_t*>(event);
                // Without the flag, a message whose first word is zero would match a delete_window
                // of XCB_ATOM_NONE and end the loop.
                end = w.close_protocol && e->data.data32[0] == w.delete_window;
                break;
            }
            case XCB_DESTROY_NOTIFY:
                end = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == w.window;
                break;
            case XCB_FOCUS_IN:
                w.view->onFocus(1);
                break;
            case XCB_FOCUS_OUT:
                w.view->onFocus(0);
                break;
            default:
                break; // protocol errors and everything else
            }
            // The result is kept in end so that the event is freed before the loop is left.
            std::free(event);
            if (end)
                return;
        }
        // On a broken connection polling returns null just like an empty queue, so the error has
        // to be asked for or the loop would go on forever.
        if (xcb_connection_has_error(w.connection) != 0)
            return;
        // Moving the window also produces configure events; an 800x600 window that only moves
        // causes no onSize call.
        if (pending && (pending->first != reported_width || pending->second != reported_height)) {
            vst3::ViewRect rect{0, 0, pending->first, pending->second};
            w.view->onSize(&rect);
            reported_width = pending->first;
            reported_height = pending->second;
        }
        std::this_thread::sleep_for(pass_pause);
        if (w.close_requested->load())
            return;
    }
}

// The format of 8 makes the length a count of bytes, and no terminating zero is stored.
void set_text_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                       xcb_atom_t type, const std::string& text) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                        static_cast<std::uint32_t>(text.size()), text.data());
}

// Everything up to the attach; the attach result is sent from here. Answers whether the view
// was attached, with the window, the connection and the frame to tear down after the loop.
void run_editor_window(SharedPlugin plugin, EditorWindowOptions options,
                       std::shared_ptr<std::atomic<bool>> running,
                       std::shared_ptr<std::atomic<bool>> close_requested, AttachSender sender) {
    // Clears running before it sends, so a spawner woken by the error already finds the flag
    // false.
    const auto fail = [&](HostError error) {
        running->store(false);
        sender.send(std::move(error));
    };
    auto handle = open_editor_handle(plugin);
    if (!handle)
        return fail(unavailable("plugin does not provide a native editor view"));
    // Borrowed from handle, which therefore has to outlive every use of view below.
    vst3::IPlugView* view = handle->editor.view.get();
    if (view->isPlatformTypeSupported(vst3::kPlatformTypeX11EmbedWindowID) != vst3::kResultOk)
        return fail(unavailable("plugin view does not support X11EmbedWindowID"));

    // Declared after handle, so an early return disconnects before the view is released, the same
    // order as the normal teardown.
    Connection connection;
    int screen_number = 0;
    connection.raw = xcb_connect(nullptr, &screen_number);
    if (connection.raw == nullptr || xcb_connection_has_error(connection.raw) != 0 ||
        screen_number < 0)
        return fail(unavailable("could not connect to X11 display"));
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.raw));
    // The screens can only be reached by stepping. For screen 1 this steps once; if the list runs
    // out first, rem drops to 0 and the open fails.
    for (int i = 0; i < screen_number && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem <= 0)
        return fail(unavailable("could not connect to X11 display"));
    const xcb_screen_t* screen = screens.data;

    // Set before getSize, so a view that follows the scale can already report its scaled size. A
    // view without this interface is left alone.
    if (auto support = handle->editor.view.query<vst3::IPlugViewContentScaleSupport>())
        support->setContentScaleFactor(limit_editor_scale(options.scale));

    vst3::ViewRect reported{0, 0, default_window_width, default_window_height};
    const WindowSize size = editor_window_size(
        view->getSize(&reported) == vst3::kResultOk ? std::optional(reported) : std::nullopt);

    xcb_connection_t* c = connection.raw;
    const xcb_window_t window = xcb_generate_id(c);
    // The values must follow the order of the mask bits, background pixel before event mask.
    // Structure events bring the configure and destroy notices that the loop handles.
    const std::uint32_t attributes[] = {screen->black_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                                                 XCB_EVENT_MASK_FOCUS_CHANGE};
    // xcb_generate_id returns all ones when it has no id to give.
    bool created = window != std::numeric_limits<std::uint32_t>::max();
    if (created) {
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, window_x, window_y,
                          static_cast<std::uint16_t>(size.width),
                          static_cast<std::uint16_t>(size.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, attributes);
        set_text_property(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, options.title);
        xcb_map_window(c, window);
        created = xcb_flush(c) > 0 && xcb_connection_has_error(c) == 0;
    }
    if (!created)
        return fail(unavailable("could not create X11 host window"));

    // WM_NAME's STRING type is Latin-1: the UTF-8 title also goes into _NET_WM_NAME.
    const xcb_atom_t net_wm_name = intern_atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8_string = intern_atom(c, "UTF8_STRING");
    if (net_wm_name != XCB_ATOM_NONE && utf8_string != XCB_ATOM_NONE)
        set_text_property(c, window, net_wm_name, utf8_string, options.title);
    bool close_protocol = false;
    const xcb_atom_t protocols = intern_atom(c, "WM_PROTOCOLS");
    const xcb_atom_t delete_window = protocols == xcb_atom_t{XCB_ATOM_NONE}
                                         ? xcb_atom_t{XCB_ATOM_NONE}
                                         : intern_atom(c, "WM_DELETE_WINDOW");
    // Announcing this protocol makes the window manager send a message on close; otherwise it may
    // simply cut the client's connection.
    if (protocols != XCB_ATOM_NONE && delete_window != XCB_ATOM_NONE) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32, 1,
                            &delete_window);
        close_protocol = true;
    }
    xcb_flush(c);

    // Shared with the frame's callback, so the queue lives as long as either of them needs it.
    auto resizes = std::make_shared<ResizeChannel>();
    // The callback only queues the size, because it can run on a thread other than the one that
    // makes the X calls.
    auto frame = new_plug_frame([resizes](std::int32_t width, std::int32_t height) {
        const std::lock_guard guard(resizes->lock);
        resizes->sizes.emplace_back(width, height);
    });
    if (!frame) {
        xcb_destroy_window(c, window);
        xcb_flush(c);
        return fail(unavailable("could not create X11 host window"));
    }
    // Comes before attached, so the view can already ask for a size while attaching. Such requests
    // wait in the queue for the first pass.
    view->setFrame(frame.get());

    // For this platform type the window id itself travels as the pointer value; it is not an
    // address to read from.
    const vst3::tresult attached =
        view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)),
                       vst3::kPlatformTypeX11EmbedWindowID);
    // The view was never attached, so removed is not called; only the frame and the window are
    // undone.
    if (attached != vst3::kResultOk) {
        detach_frame_core(frame->core());
        view->setFrame(nullptr);
        xcb_destroy_window(c, window);
        xcb_flush(c);
        return fail(abi_call_failed("IPlugView::attached", attached));
    }
    // Releases the spawner. From here on the end of the editor shows only in running.
    sender.send(std::nullopt);

    run_editor_event_loop(
        {c, window, close_protocol, delete_window, view, resizes.get(), close_requested.get()});

    detach_frame_core(frame->core());
    // The view leaves while its parent window still exists, and gives up the frame before the
    // frame is released.
    view->removed();
    view->setFrame(nullptr);
    xcb_destroy_window(c, window);
    xcb_flush(c);
    // The window is gone, but the view and the plug-in handle are still to be released; only
    // joining the thread shows that this is done.
    running->store(false);
    // Then the frame, the connection, the view, the plug-in handle and the module, in that order.
    frame.reset();
    resizes.reset();
    xcb_disconnect(std::exchange(connection.raw, nullptr));
    handle.reset();
}

} // namespace

// Limits the size to 320..3840 by 200..2160. A reported rectangle of 0, 0, 100, 5000 gives 320 by
// 2160, and an inverted one falls to the minimum. No rectangle gives the defaults of WindowSize.
WindowSize editor_window_size(const std::optional<vst3::ViewRect>& reported) noexcept {
    if (!reported)
        return {};
    return {std::clamp(saturating_difference(reported->left, reported->right), 320, 3840),
            std::clamp(saturating_difference(reported->top, reported->bottom), 200, 2160)};
}

EditorWindow::EditorWindow(SharedPlugin plugin, std::shared_ptr<std::atomic<bool>> running,
                           std::shared_ptr<std::atomic<bool>> close_requested,
                           std::thread thread) noexcept
    : plugin_(std::move(plugin)), running_(std::move(running)),
      close_requested_(std::move(close_requested)), thread_(std::move(thread)) {}

EditorWindow::~EditorWindow() {
    close_editor_window(*this);
}

// Blocks until the view is attached or has failed. On success the returned object owns the thread;
// on failure the thread has been joined before the error is returned.
std::expected<EditorWindow, HostError> spawn_editor_window(const SharedPlugin& plugin,
                                                           const EditorWindowOptions& options) {
    auto running = std::make_shared<std::atomic<bool>>(true);
    auto close_requested = std::make_shared<std::atomic<bool>>(false);
    auto channel = std::make_shared<AttachChannel>();
    std::thread thread;
    try {
        // The arguments are copied into the thread, so the caller's plugin and options references
        // need not outlive this call.
        thread = std::thread(
            [](SharedPlugin p, EditorWindowOptions o, std::shared_ptr<std::atomic<bool>> r,
               std::shared_ptr<std::atomic<bool>> c, AttachSender s) noexcept {
                try {
                    // r is passed as a copy because it is still needed after the call.
                    run_editor_window(std::move(p), std::move(o), r, std::move(c), std::move(s));
                } catch (...) {
                    // Nothing leaves the editor thread; the spawner sees the channel close.
                }
                // Covers an exception, which skips the places in run_editor_window that clear the
                // flag.
                r->store(false);
            },
            plugin, options, running, close_requested, AttachSender(channel));
    } catch (const std::system_error& e) {
        return std::unexpected(unavailable(e.code()));
    }
    // Linux allows 15 characters plus the terminator; a longer name would be refused.
    pthread_setname_np(thread.native_handle(), "vst3-host-edito");

    std::unique_lock lock(channel->lock);
    // The predicate copes with spurious wake-ups and with a message sent before the wait began.
    channel->ready.wait(lock, [&] { return channel->message.has_value() || channel->closed; });
    std::optional<std::optional<HostError>> message = std::move(channel->message);
    lock.unlock();
    if (message && !message->has_value())
        return EditorWindow(plugin, std::move(running), std::move(close_requested),
                            std::move(thread));
    // Destroying a joinable std::thread would terminate the process, so the failed thread is
    // joined first.
    thread.join();
    if (message)
        return std::unexpected(std::move(**message));
    return std::unexpected(unavailable("editor thread exited before attaching"));
}

// Can be called again, since the first call leaves no thread behind. It waits for the current pass
// and the whole teardown, and must not run on the editor thread, which would then join itself.
void close_editor_window(EditorWindow& window) noexcept {
    if (window.close_requested_)
        window.close_requested_->store(true);
    if (auto thread = std::exchange(window.thread_, std::nullopt); thread && thread->joinable())
        thread->join();
}

} // namespace vst3_host

// What a hosted plug-in's editor asks of the program's in-app frame, in any order and with any
// arguments, also from inside its own timer callbacks: run-loop timers, file-descriptor
// handlers, and resizeView. The input is a script of such calls made by a few timer handlers
// and one view; the frame's interface side fires the timers between them.
//
// Properties, against a plain model of the registry:
// - registerTimer(null) and unregisterTimer(null) are invalid arguments; other calls succeed;
//   one entry per handler, in first-registration order, its interval the asked one limited to
//   16..250 ms (a second registration only changes it); the next interval is the shortest;
// - a fire calls each handler registered when it starts once, in that order, except one that
//   an earlier callback of the same fire unregistered; handlers registered meanwhile wait;
// - file-descriptor handlers are not offered;
// - resizeView(null rectangle) is an invalid argument; otherwise the view is told the size at
//   the origin (each side the rectangle's extent, at least 1) and the editor's requested size
//   becomes that size in logical pixels, limited to 360..1600 × 260..1080;
// - every reference the frame took is given back once the registry is cleared.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "check.hpp"
#include "player/hosting.hpp"
#include "vst3_host/editor/embedded.hpp"
#include "vst3_host_testing/size_view.hpp"

namespace {

using fuzz::check;

constexpr std::size_t handler_count = 4;

struct Script;

class Timer final : public vst3::ITimerHandler {
public:
    vst3::tresult queryInterface(const char*, void** obj) noexcept override {
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    vst3::uint32 addRef() noexcept override { return static_cast<vst3::uint32>(++refs); }
    vst3::uint32 release() noexcept override { return static_cast<vst3::uint32>(--refs); }
    void onTimer() noexcept override;

    int refs = 1; // the script's own
    int fired = 0;
    Script* script = nullptr;
};

struct Entry {
    std::size_t handler;
    std::uint64_t interval;
};

struct Script {
    const std::uint8_t* p = nullptr;
    const std::uint8_t* end = nullptr;
    player::InAppFrame* frame = nullptr;
    std::shared_ptr<vst3_host::EmbeddedSurface> surface;
    std::array<Timer, handler_count> timers{};
    vst3_host_testing::SizeView view;
    std::vector<Entry> model;
    // During a fire: the handlers registered when it started, and how far it has come.
    std::vector<std::size_t> snapshot;
    std::size_t next = 0;
    int depth = 0;

    bool registered(std::size_t handler) const {
        return std::any_of(model.begin(), model.end(),
                           [&](const Entry& e) { return e.handler == handler; });
    }
    // Passes over the due handlers that are no longer registered.
    void skip_unregistered() {
        while (next < snapshot.size() && !registered(snapshot[next]))
            ++next;
    }
    void step();
    void fire();
};

void Timer::onTimer() noexcept {
    ++fired;
    Script& s = *script;
    // Each handler is checked just before its call: the next due one still registered.
    s.skip_unregistered();
    check(s.next < s.snapshot.size() &&
              s.snapshot[s.next] == static_cast<std::size_t>(this - s.timers.data()),
          "a fire calls the due handlers still registered, in order");
    ++s.next;
    // A handler may call back into the frame from its callback.
    if (s.depth < 2 && s.p < s.end && (*s.p & 1) != 0) {
        ++s.depth;
        s.step();
        --s.depth;
    }
}

std::int32_t extent(std::int32_t low, std::int32_t high) {
    const std::int64_t wide = static_cast<std::int64_t>(high) - low;
    return static_cast<std::int32_t>(std::max<std::int64_t>(
        std::clamp<std::int64_t>(wide, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()),
        1));
}

std::uint32_t logical(std::int32_t physical, float scale, double low, double high) {
    return static_cast<std::uint32_t>(
        std::clamp(std::round(static_cast<double>(physical) / scale), low, high));
}

void Script::fire() {
    snapshot.clear();
    for (const Entry& e : model)
        snapshot.push_back(e.handler);
    next = 0;
    vst3_host::fire_frame_timers(frame->core());
    skip_unregistered();
    check(next == snapshot.size(), "a fire calls every due handler still registered");
    snapshot.clear();
}

void Script::step() {
    const auto op = fuzz::take<std::uint8_t>(p, end);
    const auto arg = fuzz::take<std::uint8_t>(p, end);
    Timer* timer =
        arg % (handler_count + 1) == handler_count ? nullptr : &timers[arg % (handler_count + 1)];
    const std::size_t index = timer ? static_cast<std::size_t>(timer - timers.data()) : 0;
    switch (op % 6) {
    case 0: { // registerTimer
        const auto ms = fuzz::take<std::uint64_t>(p, end) >> (arg % 64);
        const vst3::tresult r = frame->registerTimer(timer, ms);
        if (!timer) {
            check(r == vst3::kInvalidArgument, "registering no handler is invalid");
            break;
        }
        check(r == vst3::kResultOk, "registering a handler succeeds");
        const std::uint64_t limited = std::clamp<std::uint64_t>(ms, 16, 250);
        auto found = std::find_if(model.begin(), model.end(),
                                  [&](const Entry& e) { return e.handler == index; });
        if (found != model.end())
            found->interval = limited;
        else
            model.push_back({index, limited});
        break;
    }
    case 1: { // unregisterTimer
        const vst3::tresult r = frame->unregisterTimer(timer);
        check(r == (timer ? vst3::kResultOk : vst3::kInvalidArgument),
              "unregistering succeeds for any handler, never for none");
        if (timer) {
            std::erase_if(model, [&](const Entry& e) { return e.handler == index; });
        }
        break;
    }
    case 2: // the file-descriptor handlers
        check(frame->registerEventHandler(nullptr, static_cast<int>(arg)) ==
                      vst3::kNotImplemented &&
                  frame->unregisterEventHandler(nullptr) == vst3::kNotImplemented,
              "file-descriptor handlers are not offered");
        break;
    case 3: { // resizeView
        vst3::ViewRect rect{fuzz::take<std::int32_t>(p, end), fuzz::take<std::int32_t>(p, end),
                            fuzz::take<std::int32_t>(p, end), fuzz::take<std::int32_t>(p, end)};
        view.sizes.clear();
        const bool no_rect = (arg & 1) != 0;
        const vst3::tresult r = frame->resizeView(&view, no_rect ? nullptr : &rect);
        if (no_rect) {
            check(r == vst3::kInvalidArgument && view.sizes.empty(), "no rectangle is invalid");
            break;
        }
        check(r == vst3::kResultOk, "a resize succeeds");
        const std::int32_t w = extent(rect.left, rect.right);
        const std::int32_t h = extent(rect.top, rect.bottom);
        check(view.sizes.size() == 1 && view.sizes[0].left == 0 && view.sizes[0].top == 0 &&
                  view.sizes[0].right == w && view.sizes[0].bottom == h,
              "the view is told its size at the origin, once");
        const float scale = surface->scale.load();
        std::uint32_t width = 0, height = 0;
        {
            const std::lock_guard guard(surface->size.lock);
            width = surface->size.width;
            height = surface->size.height;
        }
        check(width == logical(w, scale, 360, 1600) && height == logical(h, scale, 260, 1080),
              "the editor asks for the logical size, limited");
        break;
    }
    case 4: // the interface fires the timers (not from inside a callback)
        if (depth == 0)
            fire();
        break;
    default:
        break;
    }
    // What the frame holds matches the model after every call.
    check(vst3_host::frame_timer_count(frame->core()) == model.size(), "one entry per handler");
    std::optional<std::uint64_t> shortest;
    for (const Entry& e : model) {
        shortest = std::min(shortest.value_or(e.interval), e.interval);
        check(vst3_host::frame_timer_interval(frame->core(), &timers[e.handler]) == e.interval,
              "each interval is the asked one, limited");
    }
    check(vst3_host::next_timer_interval(frame->core()) == shortest,
          "the next interval is the shortest");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const float scale = 0.5f + static_cast<float>(data[0] % 8) * 0.5f;
    Script s;
    s.p = data + 1;
    s.end = data + size;
    s.surface = vst3_host::new_embedded_surface([] {}, scale);
    if (!s.surface)
        return 0;
    auto frame = player::new_in_app_frame(s.surface);
    if (!frame)
        return 0;
    s.frame = frame.get();
    for (Timer& t : s.timers)
        t.script = &s;
    while (s.p < s.end)
        s.step();
    vst3_host::clear_frame_timers(frame->core());
    for (const Timer& t : s.timers)
        check(t.refs == 1, "every reference the frame took is given back");
    return 0;
}

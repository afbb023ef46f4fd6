/*
 * Runs a Context on supplied events with a simulated clock that advances a sixtieth of a second
 * per frame, and keeps the latest output for lookups by widget label.
 */
#include "rudez/ui/harness.hpp"

namespace rudez {

Harness::Harness(Vec2 screen_size)
    : ctx_(std::make_unique<Context>(textures_)), screen_size_(screen_size) {}

FrameOutput Harness::frame(std::vector<Event> events, const std::function<void(Ui&)>& build) {
    time_ += 1.0 / 60.0;
    RawInput raw;
    raw.time = time_;
    raw.screen_size = screen_size_;
    raw.pixels_per_point = pixels_per_point_;
    raw.events = std::move(events);
    last_ = ctx_->run(raw, build);
    return last_;
}

// Press and release go in separate frames, so build runs twice.
void Harness::click(Vec2 pos, const std::function<void(Ui&)>& build) {
    frame({PointerMoved{pos}, PointerButtonEvent{pos, PointerButton::Primary, true, {}}}, build);
    frame({PointerButtonEvent{pos, PointerButton::Primary, false, {}}}, build);
}

// The pointer refers into last_, which the next frame replaces.
const WidgetRecord* Harness::widget(std::string_view label) const {
    for (const WidgetRecord& record : last_.widgets)
        if (record.label == label)
            return &record;
    return nullptr;
}

} // namespace rudez

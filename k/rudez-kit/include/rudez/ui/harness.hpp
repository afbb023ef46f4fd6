#pragma once
// Runs frames of a context without a window: for tests of widgets and of the toolkit layer.

#include "rudez/ui/context.hpp"

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace rudez {

class Harness {
public:
    explicit Harness(Vec2 screen_size = {1080.0f, 694.0f});

    Context& ctx() noexcept { return *ctx_; }
    MemoryTextureStore& textures() noexcept { return *textures_; }
    double time() const noexcept { return time_; }
    void advance(double seconds) noexcept { time_ += seconds; }
    void set_pixels_per_point(float ppp) noexcept { pixels_per_point_ = ppp; }

    /// One frame with these events, 1/60 s after the previous one.
    FrameOutput frame(std::vector<Event> events, const std::function<void(Ui&)>& build);
    /// A press at `pos` in one frame and the release in the next.
    void click(Vec2 pos, const std::function<void(Ui&)>& build);

    /// The record of the widget with this label in the last frame, or nullptr.
    const WidgetRecord* widget(std::string_view label) const;
    const FrameOutput& last() const noexcept { return last_; }

private:
    std::shared_ptr<MemoryTextureStore> textures_ = std::make_shared<MemoryTextureStore>();
    std::unique_ptr<Context> ctx_;
    Vec2 screen_size_;
    double time_ = 0.0;
    float pixels_per_point_ = 1.0f;
    FrameOutput last_;
};

} // namespace rudez

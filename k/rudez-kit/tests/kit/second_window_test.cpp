#include "rudez/shell/window_shell.hpp"
#include "rudez/ui/harness.hpp"

#include <gtest/gtest.h>

namespace rudez {
namespace {

/// Opens nothing the first time, then runs the content as its own frame would.
struct ScriptedHost final : WindowHost {
    bool can_open = false;
    std::vector<SecondWindowOptions> shown;
    std::optional<Vec2> monitor;
    bool show_window(const SecondWindowOptions& options, const std::function<void(Ui&)>&) override {
        shown.push_back(options);
        return can_open;
    }
    std::optional<Vec2> monitor_size() const override { return monitor; }
};

TEST(SecondWindow, FloatsInsideTheWindowWhenNoNativeWindowOpens) {
    Harness h({800.0f, 500.0f});
    Rect inside;
    const SecondWindowOptions options{
        Id::make("editor"), "Pummaro", {1200.0f, 300.0f}, {600.0f, 180.0f}, true};
    auto build = [&](Ui&) {
        show_second_window(h.ctx(), options, [&](Ui& ui) { inside = ui.max_rect(); });
    };
    h.frame({}, build);
    // Without a window host: a layer, as wide as the window allows, centred.
    EXPECT_EQ(inside.width(), 800.0f - 32.0f);
    EXPECT_EQ(inside.height(), 300.0f);
    EXPECT_EQ(inside.min.y, 100.0f);
    EXPECT_EQ(shell_monitor_size(h.ctx()), std::nullopt);

    ScriptedHost host;
    host.monitor = Vec2{1440.0f, 900.0f};
    h.ctx().set_window_host(&host);
    inside = Rect{};
    h.frame({}, build); // the host cannot open it: the layer again
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].title, "Pummaro");
    EXPECT_EQ(inside.height(), 300.0f);
    host.can_open = true;
    inside = Rect{};
    h.frame({}, build); // the host shows it: nothing floats
    EXPECT_EQ(inside.height(), 0.0f);
    EXPECT_EQ(shell_monitor_size(h.ctx()), (Vec2{1440.0f, 900.0f}));
    h.ctx().set_window_host(nullptr);
}

} // namespace
} // namespace rudez

// Keys typed on the X server reach the interface of the program's window: each press goes
// through XTest (xdotool), the X server, SDL's event queue and the window's event reader, and is
// judged by what the frame's widgets see.

#include "rudez/sdl/window.hpp"
#include "rudez/shell/window_shell.hpp"
#include "rudez_testing/window_fixture.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

// Last: the window system's headers define short macro names.
#include <X11/Xlib.h>

extern char** environ;

namespace rudez::sdl {
namespace {

constexpr const char* window_title = "rudez-kit keys";

// Runs a program with these arguments; its standard output when it exits with status 0.
std::optional<std::string> run(const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

std::string key_name(Key key) {
    return std::to_string(static_cast<int>(key));
}

class Keys : public rudez_testing::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        if (IsSkipped())
            return;
        if (!run({"xdotool", "version"}))
            GTEST_SKIP() << "xdotool is missing (scripts/install-deps installs it)";
        WindowOptions options;
        options.title = window_title;
        options.decorated = !borderless_;
        options.width = 320;
        options.height = 160;
        options.min_width = 1;
        options.min_height = 1;
        auto opened = SdlWindow::open(options);
        ASSERT_TRUE(opened) << opened.error();
        window_ = std::move(*opened);
        (void)window_->frame([](Ui&) {});
        // The window is found by its title on the X server and given the keyboard focus there.
        std::string id;
        for (int attempt = 0; attempt < 100 && id.empty(); ++attempt) {
            pump();
            if (auto found = run({"xdotool", "search", "--onlyvisible", "--name",
                                  std::string("^") + window_title + "$"}))
                std::istringstream(*found) >> id;
            if (id.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_FALSE(id.empty()) << "the window is not on the X server";
        id_ = id;
        ASSERT_TRUE(run({"xdotool", "windowfocus", "--sync", id}));
        for (int attempt = 0; attempt < 100 && !window_->is_focused(); ++attempt) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(window_->is_focused());
    }
    void TearDown() override { window_.reset(); }

    void pump() {
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0)
            (void)window_->take_event(event);
    }

    // Presses keys on the X server (xdotool's key names separated by spaces, "shift+Tab" with
    // modifiers), then runs frames until `done` says the interface has seen them, at most two
    // seconds.
    bool type(const std::string& keys, const std::function<void(Ui&)>& build,
              const std::function<bool()>& done) {
        return act("key " + keys, build, done);
    }
    // Runs xdotool with these words, then frames as type() does.
    bool act(const std::string& words, const std::function<void(Ui&)>& build,
             const std::function<bool()>& done) {
        std::vector<std::string> command = {"xdotool"};
        std::istringstream names(words);
        for (std::string name; names >> name;)
            command.push_back(name);
        if (!run(command))
            return false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until) {
            pump();
            (void)window_->frame(build);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::unique_ptr<SdlWindow> window_;
    std::string id_;          // the window's id on the X server
    bool borderless_ = false; // the application draws its own title bar
};

class TitleBar : public Keys {
protected:
    TitleBar() { borderless_ = true; }
};

TEST_F(Keys, EveryKeyOfTheTableArrivesAsItsKey) {
    struct Case {
        const char* typed; // the X key name
        Key key;
        Modifiers modifiers = Modifiers::none();
    };
    const Case cases[] = {
        {"Tab", Key::Tab},
        {"Return", Key::Enter},
        {"KP_Enter", Key::Enter},
        {"Escape", Key::Escape},
        {"space", Key::Space},
        {"BackSpace", Key::Backspace},
        {"Delete", Key::Delete},
        {"Insert", Key::Insert},
        {"Home", Key::Home},
        {"End", Key::End},
        {"Page_Up", Key::PageUp},
        {"Page_Down", Key::PageDown},
        {"Left", Key::ArrowLeft},
        {"Right", Key::ArrowRight},
        {"Up", Key::ArrowUp},
        {"Down", Key::ArrowDown},
        {"minus", Key::Minus},
        {"KP_Subtract", Key::Minus},
        {"equal", Key::Plus},
        {"KP_Add", Key::Plus},
        // On a US keyboard "+" is Shift and "=": the key is still Plus, so Ctrl+Plus works.
        {"plus", Key::Plus, Modifiers::shift_only()},
        {"comma", Key::Comma},
        {"period", Key::Period},
        {"a", Key::A},
        {"z", Key::Z},
        {"0", Key::Num0},
        {"9", Key::Num9},
        {"F1", Key::F1},
        {"F12", Key::F12},
        {"ctrl+s", Key::S, Modifiers::control()},
        {"alt+F4", Key::F4, {true, false, false, false}},
    };
    // The key presses the frames' widgets were given.
    std::vector<KeyEvent> presses;
    const auto build = [&](Ui& ui) {
        for (const Event& e : ui.ctx().input().events())
            if (const auto* k = std::get_if<KeyEvent>(&e); k != nullptr && k->pressed)
                presses.push_back(*k);
    };
    for (const Case& c : cases) {
        presses.clear();
        EXPECT_TRUE(type(c.typed, build, [&] { return !presses.empty(); }))
            << c.typed << " never arrived";
        EXPECT_EQ(presses.size(), 1u) << c.typed;
        if (presses.size() != 1)
            continue;
        EXPECT_EQ(key_name(presses[0].key), key_name(c.key)) << c.typed;
        EXPECT_TRUE(presses[0].modifiers == c.modifiers) << c.typed;
        EXPECT_FALSE(presses[0].repeat) << c.typed;
    }
    // A key outside the table reaches the interface as nothing at all.
    presses.clear();
    EXPECT_TRUE(type("Pause a", build, [&] { return !presses.empty(); }));
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(key_name(presses[0].key), key_name(Key::A));
}

// The mouse's left, middle and right buttons clicked on the X server reach the interface as the
// primary, middle and secondary buttons, pressed then released where the pointer is; the extra
// (back) button is none of the toolkit's and reaches it as nothing.
// The window is focused exactly while the X server gives it the keyboard focus: the event
// that gives the focus focuses it, the one that takes it away unfocuses it, and any other window
// event (the pointer entering or leaving, the window moving) changes nothing.
TEST_F(Keys, TheWindowIsFocusedExactlyByTheEventThatGivesItFocus) {
    bool focused = false;
    const auto build = [&](Ui& ui) { focused = ui.ctx().window_focused(); };
    const auto root = run({"xdotool", "search", "--maxdepth", "0", "--name", ""});
    ASSERT_TRUE(root);
    std::string root_id;
    std::istringstream(*root) >> root_id;
    ASSERT_FALSE(root_id.empty());
    EXPECT_TRUE(act("mousemove --window " + id_ + " 10 10", build, [&] { return focused; }));

    // The focus goes to the root window.
    EXPECT_TRUE(act("windowfocus --sync " + root_id, build, [&] { return !focused; }));
    // The pointer leaves and enters again and the window moves: it stays unfocused.
    EXPECT_FALSE(
        act("mousemove 300 300 mousemove --window " + id_ + " 20 20 windowmove " + id_ + " 40 40",
            build, [&] { return focused; }));
    EXPECT_FALSE(focused);

    // The focus comes back.
    EXPECT_TRUE(act("windowfocus --sync " + id_, build, [&] { return focused; }));
    EXPECT_TRUE(
        act("mousemove 300 300 mousemove --window " + id_ + " 30 30", build, [&] { return true; }));
    EXPECT_TRUE(focused);
}

TEST_F(Keys, MouseButtonsArriveAsTheirButtons) {
    std::vector<PointerButtonEvent> buttons;
    const auto build = [&](Ui& ui) {
        for (const Event& e : ui.ctx().input().events())
            if (const auto* b = std::get_if<PointerButtonEvent>(&e))
                buttons.push_back(*b);
    };
    ASSERT_TRUE(act("mousemove --window " + id_ + " 40 30", build, [] { return true; }));
    const struct {
        int x_button;
        PointerButton want;
    } cases[] = {
        {1, PointerButton::Primary}, {2, PointerButton::Middle}, {3, PointerButton::Secondary}};
    for (const auto& c : cases) {
        buttons.clear();
        // The back button first: had it arrived as anything, it would come before.
        EXPECT_TRUE(act("click 8 click " + std::to_string(c.x_button), build, [&] {
            return buttons.size() >= 2;
        })) << c.x_button;
        ASSERT_EQ(buttons.size(), 2u) << c.x_button;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(static_cast<int>(buttons[i].button), static_cast<int>(c.want)) << c.x_button;
            EXPECT_EQ(buttons[i].pressed, i == 0) << c.x_button;
            EXPECT_EQ(buttons[i].pos, (Vec2{40.0f, 30.0f})) << c.x_button;
        }
    }
}

TEST_F(Keys, TabMovesTheKeyboardFocusAndEnterPressesTheFocusedButton) {
    Response first, second;
    const auto build = [&](Ui& ui) {
        first = ui.button("First");
        second = ui.button("Second");
    };
    (void)window_->frame(build);
    EXPECT_FALSE(first.has_focus);
    EXPECT_TRUE(type("Tab", build, [&] { return first.has_focus; }));
    EXPECT_TRUE(type("Tab", build, [&] { return second.has_focus; }));
    EXPECT_FALSE(first.has_focus);
    EXPECT_TRUE(type("shift+Tab", build, [&] { return first.has_focus; }));
    bool clicked_first = false;
    bool clicked_second = false;
    EXPECT_TRUE(type("Return", build, [&] {
        clicked_first = clicked_first || first.clicked;
        clicked_second = clicked_second || second.clicked;
        return clicked_first;
    }));
    EXPECT_FALSE(clicked_second);
}

// On the borderless window's own title bar, clicks and double clicks on its empty space reach
// the program, and a press that drags hands the move to the window system; the press after it
// still arrives.
TEST_F(TitleBar, ClicksOnTheDragAreaArriveAndADragHandsTheMoveOver) {
    int double_clicks = 0;
    int moves = 0;
    int button_clicks = 0;
    const auto build = [&](Ui& ui) {
        Context& ctx = ui.ctx();
        const Response bar = ui.interact({{0.0f, 0.0f}, {320.0f, 40.0f}}, Id::make("title-drag"),
                                         Sense::click_and_drag());
        set_window_drag_area(ctx, bar);
        double_clicks += bar.double_clicked ? 1 : 0;
        if (bar.drag_started && ctx.button_down(PointerButton::Primary)) {
            ctx.stop_dragging();
            ctx.window()->begin_drag_move();
            ++moves;
        }
        button_clicks +=
            ui.interact({{0.0f, 80.0f}, {320.0f, 160.0f}}, Id::make("button"), Sense::clicks())
                    .clicked
                ? 1
                : 0;
    };
    // The window manager's part is played by a client that watches the screen's root window.
    const std::unique_ptr<::Display, int (*)(::Display*)> watcher(XOpenDisplay(nullptr),
                                                                  XCloseDisplay);
    ASSERT_NE(watcher, nullptr);
    const ::Window root = DefaultRootWindow(watcher.get());
    XSelectInput(watcher.get(), root, SubstructureNotifyMask);
    const ::Window window = std::stoul(id_);
    int window_x = 0, window_y = 0;
    ::Window child = 0;
    XTranslateCoordinates(watcher.get(), window, root, 0, 0, &window_x, &window_y, &child);
    XSync(watcher.get(), False);

    ASSERT_TRUE(act("mousemove --window " + id_ + " 100 20", build, [] { return true; }));
    EXPECT_TRUE(act("click --repeat 2 --delay 80 1", build, [&] { return double_clicks == 1; }))
        << "the double click on the bar's empty space never reached the program";
    EXPECT_TRUE(act("mousedown 1 mousemove --window " + id_ + " 140 30", build, [&] {
        return moves == 1;
    })) << "a drag on the bar started no move";
    // The move is asked for from the press's point on the screen, as a move (8) by the first
    // button from a normal application (1).
    const Atom moveresize = XInternAtom(watcher.get(), "_NET_WM_MOVERESIZE", False);
    std::optional<XClientMessageEvent> asked;
    for (int attempt = 0; attempt < 400 && !asked; ++attempt) {
        while (!asked && XPending(watcher.get()) > 0) {
            XEvent e;
            XNextEvent(watcher.get(), &e);
            if (e.type == ClientMessage && e.xclient.message_type == moveresize)
                asked = e.xclient;
        }
        if (!asked)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(asked) << "no move was asked of the window manager";
    EXPECT_EQ(asked->window, window);
    EXPECT_EQ(asked->format, 32);
    EXPECT_EQ(asked->data.l[0], window_x + 100);
    EXPECT_EQ(asked->data.l[1], window_y + 20);
    EXPECT_EQ(asked->data.l[2], 8);
    EXPECT_EQ(asked->data.l[3], 1);
    EXPECT_EQ(asked->data.l[4], 1);
    // The window system has the press now (here with no window manager, nobody): for the
    // program the button is up while it is still held.
    EXPECT_TRUE(act("sleep 0.05", build, [&] {
        return !window_->context().button_down(PointerButton::Primary) &&
               (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) == 0;
    })) << "the program still holds the press it handed over";
    ASSERT_TRUE(run({"xdotool", "mouseup", "1"}));
    EXPECT_TRUE(act("mousemove --window " + id_ + " 100 120 click 1", build, [&] {
        return button_clicks == 1;
    })) << "the click after the move did not arrive";
    EXPECT_EQ(double_clicks, 1);
}

} // namespace
} // namespace rudez::sdl

/*
 * Checks the program's command line from the outside: which exit status, output and error text a
 * given argument list yields. The run_app tests go through the helper run, which supplies string
 * streams and a recording self-test callback and returns what it captured; the argument parser is
 * also called directly with callbacks of the test's own. The file-writing tests use a real folder
 * that the fixture empties before and removes after each one. Across the cases 0 means done, 1 a
 * failure whose reason is one line of error text, and 2 refused arguments.
 */
#include "player_shell/runner.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "rudez/sdl/window.hpp"
#include "shell_fixtures.hpp"

namespace player_shell {
namespace {

const player_kit::AppInfo app = player_kit::ostinel_app_info();

struct Ran {
    ExitStatus status = 0;
    std::string out;
    std::string err;
    std::vector<std::filesystem::path> runs; // directories the self-test was run for
};

// Puts a program name in front of args, so callers list only what follows it. outcome is what the
// self-test callback returns, and its default, an empty initializer, is success. The callbacks
// capture locals by reference, so they are valid only until this function returns.
Ran run(std::vector<std::string> args, std::expected<void, std::string> outcome = {}) {
    Ran result;
    std::ostringstream out, err;
    const RunnerIo io{
        out, err,
        [&](const player_kit::AppInfo& info, const std::filesystem::path& dir) {
            // This has to be an EXPECT: an ASSERT returns without a value, which does not compile
            // in a callback that returns one.
            EXPECT_EQ(info, app);
            result.runs.push_back(dir);
            return outcome;
        },
        [] {
            // The gate's hold starts false, so preparing a take does not stop and wait here.
            return AppServices{
                shell_test::small_steps(std::make_shared<shell_test::Gate>()), {}, {}, {}};
        }};
    // args was taken by value, so the insertion does not show in the lists that the callers print
    // on failure.
    args.insert(args.begin(), "/usr/bin/ostinel");
    result.status = run_app(app, {}, player_kit::ostinel_app_id, args, io);
    result.out = out.str();
    result.err = err.str();
    return result;
}

TEST(RunApp, FirstArgument) {
    const std::string usage = "Ostinel\ncom.tarnelsoftware.ostinel [--help | --acceptance-smoke "
                              "--output-dir <directory>]\n";
    struct Case {
        std::vector<std::string> args;
        ExitStatus status;
        std::string out;
        std::string err;
    };
    // The first argument decides and must match exactly: "-h" wins over a complete self-test
    // command behind it, while a capital letter, an added "s" or a missing dash is refused. An
    // empty string is refused too, not taken as no argument. The last case has the right flag but
    // lacks its directory.
    const Case cases[] = {
        {{"--help"}, 0, usage, ""},
        {{"-h", "--acceptance-smoke", "--output-dir", "x"}, 0, usage, ""},
        {{"--Help"}, 2, "", ""},
        {{""}, 2, "", ""},
        {{"--acceptance-smokes"}, 2, "", ""},
        {{"-help"}, 2, "", ""},
        {{"--acceptance-smoke"}, 2, "", ""},
    };
    for (const Case& c : cases) {
        const Ran r = run(c.args);
        EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
        EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
        EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
        EXPECT_TRUE(r.runs.empty());
    }
}

TEST(RunApp, WithoutADisplayTheWindowFailsWithOneLine) {
    // No display to open the window on: one line naming the product, status 1. The video
    // layer's fallbacks that draw into memory are no window either.
    const char* display = std::getenv("DISPLAY");
    // The values are copied before the variables are unset, because the text getenv points to may
    // not survive a change to the environment. Later the pointers are only compared with null,
    // which tells an unset variable from an empty one.
    const std::string saved = display != nullptr ? display : "";
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string saved_wayland = wayland != nullptr ? wayland : "";
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    const std::string no_display =
        "Ostinel \u2014 " + std::string(rudez::sdl::no_display_text) + "\n";
    const struct {
        const char* driver; // nullptr: the video layer's own choice
        std::string err;
    } cases[] = {
        {"x11", "Ostinel \u2014 x11 not available\n"},
        {nullptr, no_display},
        {"offscreen", no_display},
        {"dummy", no_display},
    };
    for (const auto& c : cases) {
        // Each pass sets or clears the variable, so one case's driver does not carry over into the
        // next.
        if (c.driver != nullptr)
            ::setenv("SDL_VIDEODRIVER", c.driver, 1);
        else
            ::unsetenv("SDL_VIDEODRIVER");
        const Ran r = run({});
        const char* name = c.driver != nullptr ? c.driver : "default";
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_EQ(r.err, c.err) << name;
    }
    ::unsetenv("SDL_VIDEODRIVER");
    // A variable that was unset at the start stays unset instead of coming back as an empty
    // string.
    if (display != nullptr)
        ::setenv("DISPLAY", saved.c_str(), 1);
    if (wayland != nullptr)
        ::setenv("WAYLAND_DISPLAY", saved_wayland.c_str(), 1);
}

TEST(RunApp, TheSelfTestGetsTheArgumentsAfterItsFlag) {
    // The callback only records the path, so no directory is created and a relative path leaves
    // nothing behind.
    const Ran ok = run({"--acceptance-smoke", "--output-dir", "out/nested"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.runs, std::vector<std::filesystem::path>{"out/nested"});
    EXPECT_EQ(ok.out + ok.err, "");

    // The self-test's error text is printed as it is with a newline added, without the product
    // name that leads a window failure.
    const Ran failed = run({"--acceptance-smoke", "--output-dir", "out"},
                           std::unexpected(std::string("Silent opening take")));
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "Silent opening take\n");
    EXPECT_EQ(failed.out, "");
}

TEST(ParseAcceptanceSmokeArgs, BadArgumentsExitTwoWithoutRunning) {
    // These lists start after the flag, so the empty one stands for the flag alone. Together they
    // refuse a missing or empty directory, the "=" form, a trailing extra, a shortened option name
    // and swapped order.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--output-dir"},
        {"--output-dir", ""},
        {"--output-dir=out"},
        {"--output-dir", "out", "extra"},
        {"--output", "out"},
        {"out", "--output-dir"},
    };
    for (const auto& args : bad) {
        int runs = 0;
        std::ostringstream err;
        const ExitStatus status = parse_acceptance_smoke_args(
            app, args,
            [&](const player_kit::AppInfo&,
                const std::filesystem::path&) -> std::expected<void, std::string> {
                ++runs;
                return {};
            },
            err);
        EXPECT_EQ(status, 2) << testing::PrintToString(args);
        EXPECT_EQ(runs, 0);
        EXPECT_EQ(err.str(), "");
    }
}

// Gives each test an empty folder. The process id in its name keeps test processes running at the
// same time apart; tests within one process share the path, so SetUp clears it first.
class AcceptanceFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("player-shell-files-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    // remove_all deletes a symbolic link itself and not what it points to, so the link to
    // /dev/full is removed without touching the device.
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Reads the bytes unchanged, whitespace included. A file that cannot be opened reads as an
    // empty string.
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path dir;
};

TEST_F(AcceptanceFiles, ANestedDirectoryIsCreatedAndFilesReplaced) {
    const auto out = dir / "a" / "b";
    // The length is given because the literal begins with a zero byte and would otherwise make an
    // empty string. Both second contents are shorter (4 bytes then 3, 9 then 2), so a file that
    // was not truncated would show its old tail.
    ASSERT_TRUE(write_acceptance_files(out, std::string("\0\1\2\3", 4), "{\"old\":1}"));
    ASSERT_TRUE(write_acceptance_files(out, "pre", "{}"));
    EXPECT_EQ(read(out / "preview.f32le"), "pre");
    EXPECT_EQ(read(out / "report.json"), "{}");
}

TEST_F(AcceptanceFiles, ARegularFileInPlaceOfTheDirectoryFailsWithTheSystemsText) {
    const auto file = dir / "taken";
    // The temporary stream is closed at the end of this statement, so the "x" is on disk before
    // the writer runs.
    std::ofstream(file) << "x";
    const auto written = write_acceptance_files(file, "pre", "{}");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message(),
              std::make_error_code(std::errc::not_a_directory).message());
    // The system's failure is kept as its code until it is printed.
    const auto* code = written.error().get<std::error_code>();
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(*code, std::errc::not_a_directory);
    EXPECT_EQ(read(file), "x");

    // Below a regular file nothing can be created either.
    const auto below = write_acceptance_files(file / "out", "pre", "{}");
    ASSERT_FALSE(below.has_value());
    EXPECT_EQ(below.error().message(), std::make_error_code(std::errc::not_a_directory).message());

    // Through the arguments: status 1 and the text on one line.
    std::ostringstream err;
    const std::vector<std::string> args = {"--output-dir", file.string()};
    // The callback really writes here, so the writer's error passes through the parser and must
    // print the same text as its message().
    const ExitStatus status = parse_acceptance_smoke_args(
        app, args,
        [](const player_kit::AppInfo&, const std::filesystem::path& out) {
            return write_acceptance_files(out, "pre", "{}");
        },
        err);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.str(), written.error().message() + "\n");
}

// The preview comes first and its failure ends the work, so no report appears beside a preview
// that could not be written.
TEST_F(AcceptanceFiles, TheReportIsNotWrittenAfterAFailedPreview) {
    std::filesystem::create_directories(dir / "preview.f32le"); // cannot be opened for writing
    const auto written = write_acceptance_files(dir, "pre", "{}");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message(), std::make_error_code(std::errc::is_a_directory).message());
    EXPECT_FALSE(std::filesystem::exists(dir / "report.json"));
}

TEST_F(AcceptanceFiles, AWriteErrorFailsAtOnceWithTheSystemsText) {
    // The preview's name leads to a device that refuses every byte: no space left.
    std::filesystem::create_symlink("/dev/full", dir / "preview.f32le");
    // Opening the device succeeds and only writing to it fails, unlike the directory case above,
    // where the open itself fails.
    const auto written = write_acceptance_files(dir, std::string(100000, 'p'), "{}");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message(),
              std::make_error_code(std::errc::no_space_on_device).message());
    EXPECT_FALSE(std::filesystem::exists(dir / "report.json"));
}

// nullopt means the arguments are not a child mode, and a status means the call dealt with them.
// The empty list checks that even the program name may be absent.
TEST(RunProbeChild, OnlyTheProbeModesAreChildModes) {
    EXPECT_EQ(run_probe_child(std::vector<std::string>{"ostinel", "--help"}), std::nullopt);
    EXPECT_EQ(run_probe_child(std::vector<std::string>{"ostinel"}), std::nullopt);
    EXPECT_EQ(run_probe_child(std::vector<std::string>{}), std::nullopt);
    // A probe mode with the wrong arguments is handled (nothing done, status 2).
    EXPECT_EQ(run_probe_child(std::vector<std::string>{"ostinel", "--vst3-probe"}),
              std::optional<ExitStatus>{2});
}

} // namespace
} // namespace player_shell

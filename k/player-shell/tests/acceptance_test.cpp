/*
 * Tests the acceptance run, which prepares an opening take, renders it to a preview of raw floats
 * and writes a JSON report beside it. The fixture gives each test an empty directory and captures
 * the printed text, and the worker steps handed to the run decide what kind of take it meets: a
 * normal one, none, a silent one, a single note or a late one. Success is judged by the files and
 * the printed report, failure by the message and by the output that must be absent. The last test
 * goes through the runner's argument parsing instead of the fixture.
 */
#include "player_shell/acceptance.hpp"

#include <unistd.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/float_text.hpp"
#include "player/session/worker/steps.hpp"
#include "shell_fixtures.hpp"

namespace player_shell {
namespace {

const player_kit::AppInfo app = player_kit::ostinel_app_info();

/// The small hand-made takes with one step replaced.
player::TakeSteps steps_preparing(player::PrepareScoreStep prepare) {
    player::TakeSteps steps = shell_test::small_steps(std::make_shared<shell_test::Gate>());
    steps.prepare_score = std::move(prepare);
    return steps;
}

// A file that cannot be opened reads as an empty string, so a missing output shows up as a
// mismatch in the test.
std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Decodes little-endian 32-bit floats whatever the byte order of the machine: the bytes 00 00 80
// 3F are gathered from the last to the first into 0x3F800000, which is 1.0.
std::vector<float> samples_of(const std::string& bytes) {
    std::vector<float> samples(bytes.size() / 4);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::uint32_t bits = 0;
        for (int b = 3; b >= 0; --b)
            bits = (bits << 8) |
                   static_cast<unsigned char>(bytes[i * 4 + static_cast<std::size_t>(b)]);
        samples[i] = std::bit_cast<float>(bits);
    }
    return samples;
}

class AcceptanceSmoke : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side apart. Tests within one process
        // share the path, so it is cleared both before and after each.
        dir = std::filesystem::temp_directory_path() /
              ("player-shell-smoke-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::expected<void, ShellError> run(const std::filesystem::path& out_dir,
                                        player::TakeSteps steps,
                                        std::chrono::milliseconds limit = acceptance_wait_limit) {
        // Cleared for each run, so a test that runs twice does not compare against both outputs
        // together.
        printed.str("");
        return run_acceptance_smoke(app, out_dir, std::move(steps), printed, limit);
    }

    std::filesystem::path dir;
    std::ostringstream printed;
};

TEST_F(AcceptanceSmoke, RendersFourSecondsOfTheOpeningTakeAndReportsThem) {
    const auto out = dir / "a" / "b"; // created with its parents
    const auto ran = run(out, shell_test::small_steps(std::make_shared<shell_test::Gate>()));
    ASSERT_TRUE(ran.has_value()) << ran.error().message();

    const std::string preview = read(out / "preview.f32le");
    // Four seconds at 48000 frames, two channels and 4 bytes a sample: 192000 * 2 * 4 = 1536000.
    ASSERT_EQ(preview.size(), 1'536'000u);
    float peak = 0.0f;
    for (const float s : samples_of(preview)) {
        // Checked for each sample because std::max(peak, NaN) returns the old peak, and a NaN
        // would go unnoticed.
        ASSERT_TRUE(std::isfinite(s));
        peak = std::max(peak, std::fabs(s));
    }
    EXPECT_GT(peak, 1e-5f);

    // Four notes in the hand-made take; the keys in byte order, no white space.
    const std::string report = read(out / "report.json");
    // The peak is worked out from the preview file itself, which ties the report to the samples
    // written; the other values are fixed by the take and the format.
    EXPECT_EQ(report, "{\"channels\":2,\"frames\":192000,\"notes\":4,\"peak\":" +
                          base::json_float(static_cast<double>(peak)) +
                          ",\"product\":\"ostinel\",\"sampleRate\":48000,\"schema\":"
                          "\"ostinel.acceptance-smoke.v1\",\"version\":\"0.1.0\"}");
    EXPECT_EQ(printed.str(), report + "\n");

    // A second run into the same directory replaces the files with the same bytes.
    const auto again = run(out, shell_test::small_steps(std::make_shared<shell_test::Gate>()));
    ASSERT_TRUE(again.has_value()) << again.error().message();
    // Compared inside EXPECT_TRUE, so a mismatch does not print 1.5 MB of binary data.
    EXPECT_TRUE(read(out / "preview.f32le") == preview);
    EXPECT_EQ(read(out / "report.json"), report);
}

TEST_F(AcceptanceSmoke, FailuresWriteNothing) {
    // Builds a step that returns a finalized score of 960 * 4 = 3840 ticks with the given notes.
    // They are captured by value, since the step is called after this lambda has returned.
    const auto preparing = [](std::vector<player::ScoreNote> notes) {
        return steps_preparing(
            [notes](const player::Settings&, const player::InstrumentProfile&,
                    std::uint32_t) -> std::expected<player::PreparedScore, player::SessionError> {
                player::PreparedScore score;
                score.length = player::Tick{960} * 4;
                score.notes = notes;
                if (auto finished = player::finalize_score(score); !finished)
                    return std::unexpected(player::SessionError{
                        player::SessionError::Parts{std::move(finished.error())}});
                return score;
            });
    };
    struct Case {
        const char* name;
        player::TakeSteps steps;
        std::string error;
    };
    // The first case has no score at all; the second has a valid score without notes, so the run
    // has to notice the silence by itself.
    Case cases[] = {
        {"no score",
         steps_preparing(
             [](const player::Settings&, const player::InstrumentProfile&,
                std::uint32_t) -> std::expected<player::PreparedScore, player::SessionError> {
                 return std::unexpected(player::SessionError{player::SessionError::Composition{
                     arranger::BandError::refused("band composition failed")}});
             }),
         "Missing opening score"},
        {"no notes", preparing({}), "Silent opening take"},
    };
    for (Case& c : cases) {
        const auto out = dir / "out";
        const auto ran = run(out, std::move(c.steps));
        ASSERT_FALSE(ran.has_value()) << c.name;
        EXPECT_EQ(ran.error().message(), c.error) << c.name;
        // The directory itself must be absent, so the run may create it only once the take has
        // passed its checks. This also lets both cases use the same path.
        EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
        EXPECT_EQ(printed.str(), "") << c.name;
    }
}

// The smallest opening take that sounds, a single note, passes and is reported as such.
TEST_F(AcceptanceSmoke, ASingleAudibleNoteIsEnough) {
    const auto ran =
        run(dir / "out",
            steps_preparing(
                [](const player::Settings&, const player::InstrumentProfile& profile,
                   std::uint32_t) -> std::expected<player::PreparedScore, player::SessionError> {
                    player::PreparedScore score = player_testing::small_score(profile.role, 1);
                    score.notes.resize(1);
                    // Finalized after the cut, so finalize_score works on the single note that
                    // remains.
                    if (auto finished = player::finalize_score(score); !finished)
                        return std::unexpected(player::SessionError{
                            player::SessionError::Parts{std::move(finished.error())}});
                    return score;
                }));
    ASSERT_TRUE(ran.has_value()) << ran.error().message();
    // The comma belongs to the pattern: without it, a count of 10 would match as well.
    EXPECT_NE(printed.str().find("\"notes\":1,"), std::string::npos) << printed.str();
}

TEST_F(AcceptanceSmoke, ARegularFileInPlaceOfTheDirectoryFailsWithTheSystemsText) {
    const auto file = dir / "taken";
    // The temporary stream closes at the end of this statement, so the byte is in the file before
    // the run starts.
    std::ofstream(file) << "x";
    const auto ran = run(file, shell_test::small_steps(std::make_shared<shell_test::Gate>()));
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error().message(), std::make_error_code(std::errc::not_a_directory).message());
    // The file in the way must keep its content, so the run may neither replace nor empty it.
    EXPECT_EQ(read(file), "x");
    EXPECT_EQ(printed.str(), "");
}

TEST_F(AcceptanceSmoke, AnOpeningTakeStillPreparingAtTheLimitTimesOut) {
    // The first preparation takes far longer than the limit; the run gives up and stops the
    // worker, which finishes that preparation first.
    auto first = std::make_shared<std::atomic<bool>>(true);
    auto steps = shell_test::small_steps(std::make_shared<shell_test::Gate>());
    // The original step is copied out before it is replaced, so the new one can still call it.
    auto quick = steps.prepare_score;
    steps.prepare_score = [first, quick](const player::Settings& take,
                                         const player::InstrumentProfile& profile,
                                         std::uint32_t number) {
        // exchange returns true to the first caller alone, so only the first preparation sleeps.
        // Its 1500 ms are far beyond the 20 ms limit given to the run.
        if (first->exchange(false))
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return quick(take, profile, number);
    };
    const auto out = dir / "out";
    const auto ran = run(out, std::move(steps), std::chrono::milliseconds(20));
    ASSERT_FALSE(ran.has_value());
    EXPECT_EQ(ran.error().message(), "Opening chart timed out");
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(AcceptanceRun, TheRunnerGetsFreshStepsForEachRun) {
    int made = 0;
    std::ostringstream out;
    const AcceptanceRun run = acceptance_run(
        [&] {
            ++made;
            return steps_preparing(
                [](const player::Settings&, const player::InstrumentProfile&,
                   std::uint32_t) -> std::expected<player::PreparedScore, player::SessionError> {
                    return std::unexpected(player::SessionError{player::SessionError::Composition{
                        arranger::BandError::refused("no take")}});
                });
        },
        out);
    std::ostringstream err;
    // These are the arguments left once run_app has taken the acceptance flag. The relative
    // directory is never created, because the run fails before it writes.
    const std::vector<std::string> args = {"--output-dir", "unused"};
    EXPECT_EQ(parse_acceptance_smoke_args(app, args, run, err), 1);
    EXPECT_EQ(err.str(), "Missing opening score\n");
    // One run asks the factory for steps exactly once.
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(std::filesystem::exists("unused"));
}

} // namespace
} // namespace player_shell

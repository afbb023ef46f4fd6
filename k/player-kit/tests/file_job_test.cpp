/*
 * Tests the file jobs for opening, saving and exporting a performance against real files in a
 * temporary folder. FileJobTest::run calls export_performance directly on the test's thread, with
 * a ScriptedDialog in place of the user, and the tests then compare the outcome and the folder's
 * contents. FileActionTest adds the controller's side: run_file_action puts a job into slot_, the
 * job's listener fulfils a promise, and finish waits for that before it polls the outcome. A
 * dialog or insert factory that blocks on a promise stops a job at a known point, which makes the
 * threaded tests repeatable.
 */
#include "player_kit/file_job.hpp"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/sha256.hpp"
#include "device_testing/private_bus.hpp"
#include "midi/files/write/export.hpp"
#include "player/model/document/file.hpp"
#include "player/session/worker/take.hpp"

namespace player_kit {
namespace {

namespace fs = std::filesystem;
using player::InsertProcessor;
using player::OfflineInsertFactory;

// Answers from its script and remembers what it was asked; it can hold the job until released.
class ScriptedDialog final : public FileDialog {
public:
    using Answer = std::expected<std::optional<fs::path>, std::string>;
    // The answer has three forms: a path is a choice, an empty optional is a cancelled dialog, and
    // an error string is a dialog that could not be shown.
    explicit ScriptedDialog(Answer answer) : answer_(std::move(answer)) {}

    Answer show(const FileDialogRequest& request) override {
        {
            // The request is recorded before the dialog blocks, and the lock is dropped first, so
            // a test can call requests() while the job is held.
            const std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        // A promise hands out its future once, so a held dialog can serve a single show(); a
        // second one would throw.
        if (hold_)
            release_.get_future().wait();
        return answer_;
    }
    // Call this before the job starts: hold_ is a plain bool that the job's thread reads without a
    // lock.
    void hold() { hold_ = true; }
    void release() { release_.set_value(); }
    // Returns a copy made under the lock, since the job's thread may still be adding requests.
    std::vector<FileDialogRequest> requests() {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    Answer answer_;
    bool hold_ = false;
    std::promise<void> release_;
    std::mutex mutex_;
    std::vector<FileDialogRequest> requests_;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A short bass take: two beats at 100 BPM.
std::shared_ptr<const player::PreparedScore> short_score() {
    auto score = std::make_shared<player::PreparedScore>();
    score->role = player::PartRole::Bass;
    // 1920 ticks are two beats of 960. At 100 BPM a beat lasts 0.6 s, so the take lasts 1.2 s, or
    // 57,600 frames at 48 kHz, the number the WAV size checks rely on.
    score->length = 1920;
    score->tempo = 100.0f;
    for (player::Tick beat = 0; beat < 2; ++beat) {
        player::ScoreNote n;
        n.start = beat * 960;
        n.end = n.start + 720;
        n.pitch = 40;
        n.velocity = 100;
        score->notes.push_back(n);
    }
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(player::finalize_score(*score));
    return score;
}

class FileJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and the process id keep tests that run side by side in separate folders.
        // Remains from an earlier process with the same id are removed first.
        dir_ = fs::temp_directory_path() /
               (std::string("ostinel-jobs-") + info->name() + "-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "out");
        out_ = dir_ / "out";
    }
    void TearDown() override {
        std::error_code ignored;
        // A test may have taken the write permission from out_, and its entries could then not be
        // deleted. An error is ignored here, for instance when the folder does not exist.
        fs::permissions(out_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir_);
    }

    // Runs one job on this thread, as its worker would.
    FileJobOutcome run(UiCode code, ScriptedDialog::Answer answer,
                       std::shared_ptr<const player::PreparedScore> score = nullptr,
                       OfflineInsertFactory factory = nullptr) {
        ScriptedDialog dialog(std::move(answer));
        return export_performance(plain_action(code), app_, player::bass_profile(), content_, score,
                                  std::move(factory), dialog);
    }

    // Lists every entry, including directories, links and temporary files, so comparing the whole
    // set also shows that nothing was left behind.
    std::set<std::string> folder() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(out_))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path dir_, out_;
    AppInfo app_ = ostinel_app_info();
    // The tests change this document in place before they call run; it starts as a new bass
    // document without an insert.
    player::SavedPerformance content_{player::new_document(player::bass_profile()), std::nullopt};
};

template <class T> bool is(const FileJobOutcome& o) {
    return std::holds_alternative<T>(o.value);
}

using Written = FileJobOutcome::Written;
using Failed = FileJobOutcome::Failed;
using Cancelled = FileJobOutcome::Cancelled;
using Opened = FileJobOutcome::Opened;

TEST_F(FileJobTest, EachActionAsksItsDialog) {
    struct Case {
        UiCode code;
        FileDialogRequest::Kind kind;
        const char* extension;
        std::optional<std::string> default_name;
    };
    // The Reconnect row expects the same request as Save, although it is not one of the file
    // actions tested elsewhere.
    const Case cases[] = {
        {UiCode::Open, FileDialogRequest::Kind::Open, "ostel", std::nullopt},
        {UiCode::Save, FileDialogRequest::Kind::Save, "ostel", "Ostinel.ostel"},
        {UiCode::ExportWav, FileDialogRequest::Kind::Save, "wav", "Ostinel.wav"},
        {UiCode::ExportMidi, FileDialogRequest::Kind::Save, "mid", "Ostinel.mid"},
        {UiCode::Reconnect, FileDialogRequest::Kind::Save, "ostel", "Ostinel.ostel"},
    };
    for (const Case& c : cases) {
        ScriptedDialog dialog(std::optional<fs::path>{});
        const auto outcome = export_performance(plain_action(c.code), app_, player::bass_profile(),
                                                content_, nullptr, nullptr, dialog);
        EXPECT_TRUE(is<Cancelled>(outcome)) << "cancelling is no failure";
        const auto requests = dialog.requests();
        // Fatal, because the checks below index requests[0].
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].kind, c.kind);
        EXPECT_EQ(requests[0].title, "Ostinel");
        EXPECT_EQ(requests[0].extension, c.extension);
        EXPECT_EQ(requests[0].default_name, c.default_name);
    }
    EXPECT_TRUE(folder().empty()) << "a cancelled dialog changes nothing on disk";
    // A dialog error must come out as Failed, not as Cancelled, which is kept for an empty answer.
    EXPECT_TRUE(is<Failed>(run(UiCode::Save, std::unexpected(std::string("no portal")))));
}

TEST_F(FileJobTest, SaveWritesThePerformanceFileAndNothingElse) {
    ASSERT_TRUE(is<Written>(run(UiCode::Save, out_ / "song.ostel")));
    // The expected bytes come from the writer itself, so this checks that the job stores them
    // unaltered, not what the format looks like.
    const auto expected = player::write_performance_file(content_, player::bass_profile());
    ASSERT_TRUE(expected);
    EXPECT_EQ(read_file(out_ / "song.ostel"), *expected);
    EXPECT_EQ(folder(), (std::set<std::string>{"song.ostel"}));
}

TEST_F(FileJobTest, ANameWithoutExtensionGetsOneAndNeverReplaces) {
    // The extension is added after the dialog has closed, so the user was never asked about
    // replacing "song.ostel". That is why an existing file under the completed name has to make
    // the job fail.
    ASSERT_TRUE(is<Written>(run(UiCode::Save, out_ / "song")));
    EXPECT_EQ(folder(), (std::set<std::string>{"song.ostel"}));

    write_file(out_ / "song.ostel", "keep me");
    EXPECT_TRUE(is<Failed>(run(UiCode::Save, out_ / "song")));
    EXPECT_EQ(read_file(out_ / "song.ostel"), "keep me");

    // A link counts as existing, even one that leads nowhere.
    fs::create_symlink(out_ / "nowhere", out_ / "take.mid");
    EXPECT_TRUE(is<Failed>(run(UiCode::ExportMidi, out_ / "take", short_score())));
    EXPECT_EQ(folder(), (std::set<std::string>{"song.ostel", "take.mid"}));

    // An existing name is refused before anything is rendered.
    write_file(out_ / "take.wav", "keep me too");
    // The factory fails when called, so a job that started to render would end as Failed as well.
    // Only the counter tells a refusal before rendering from one after it.
    int renders = 0;
    OfflineInsertFactory counting =
        [&renders](std::uint32_t) -> std::expected<std::unique_ptr<InsertProcessor>, std::string> {
        ++renders;
        return std::unexpected(std::string("not loaded"));
    };
    errno = ENOENT; // as a failed look-up before it leaves it: the refusal must not read it
    EXPECT_TRUE(
        is<Failed>(run(UiCode::ExportWav, out_ / "take", short_score(), std::move(counting))));
    EXPECT_EQ(renders, 0);
    EXPECT_EQ(read_file(out_ / "take.wav"), "keep me too");
}

TEST_F(FileJobTest, ANameWithAnyExtensionIsWrittenAsChosenAndMayReplace) {
    write_file(out_ / "take.txt", "old");
    ASSERT_TRUE(is<Written>(run(UiCode::ExportMidi, out_ / "take.txt", short_score())));
    // short_score() builds the same notes each time, so a second score serves for the expected
    // bytes. The ".txt" name must neither change the content nor gain a second extension.
    const auto midi = midi::export_midi_file(*short_score(), "Ostinel");
    ASSERT_TRUE(midi);
    EXPECT_EQ(read_file(out_ / "take.txt"), std::string(midi->begin(), midi->end()));
    EXPECT_EQ(folder(), (std::set<std::string>{"take.txt"}));
}

TEST_F(FileJobTest, ExportsWithoutAScoreFailAndLeaveNoFile) {
    // run passes a null score by default; even with a valid target the job must then fail without
    // creating a file.
    EXPECT_TRUE(is<Failed>(run(UiCode::ExportWav, out_ / "take.wav")));
    EXPECT_TRUE(is<Failed>(run(UiCode::ExportMidi, out_ / "take.mid")));
    EXPECT_TRUE(folder().empty());
}

TEST_F(FileJobTest, WavExportRendersTheCurrentTakeThroughTheFactory) {
    int calls = 0;
    OfflineInsertFactory factory =
        [&calls](std::uint32_t) -> std::expected<std::unique_ptr<InsertProcessor>, std::string> {
        // The factory's error has to reach the outcome: the export fails instead of writing a take
        // without its insert.
        ++calls;
        return std::unexpected(std::string("not loaded"));
    };
    EXPECT_TRUE(
        is<Failed>(run(UiCode::ExportWav, out_ / "take.wav", short_score(), std::move(factory))));
    EXPECT_EQ(calls, 1) << "the WAV export consumes the factory";
    EXPECT_TRUE(folder().empty());

    // Without a factory the same export succeeds, so the failure above came from the factory and
    // not from the score or the target.
    ASSERT_TRUE(is<Written>(run(UiCode::ExportWav, out_ / "take.wav", short_score())));
    // Two beats at 100 BPM: 57,600 frames of 8 bytes after the 68-byte header.
    EXPECT_EQ(fs::file_size(out_ / "take.wav"), 68u + 57'600u * 8);

    OfflineInsertFactory unused =
        [&calls](std::uint32_t) -> std::expected<std::unique_ptr<InsertProcessor>, std::string> {
        ++calls;
        return std::unexpected(std::string("not loaded"));
    };
    // Same counter as above: it must still be 1 after the save.
    EXPECT_TRUE(is<Written>(run(UiCode::Save, out_ / "song.ostel", nullptr, std::move(unused))));
    EXPECT_EQ(calls, 1) << "other actions drop the factory uncalled";
}

// Composed takes exported as the file job writes them, pinned by the digests of their bytes:
// the take preparation, the parts, the offline render and the MIDI writer must keep every bit.
TEST_F(FileJobTest, ComposedTakesExportToTheSameBytes) {
    struct Case {
        const char* name;
        std::optional<arranger::BuiltinStyle> style;
        std::uint16_t bpm;
        const char* wav;
        const char* midi;
    };
    const Case cases[] = {
        {"the opening take", std::nullopt, 100,
         "5f9ba876cca5041f080eeb589cd235dee549dc2c8d0ecd9eac030c7a52c38e2b",
         "4fc0eb31feb2c17b338c5500e089dd1bcc686587ca56c1d09cb227bf25436bf7"},
        // Composed at the style's fastest tempo (155 BPM) and played at the chart's.
        {"faster than its style", arranger::BuiltinStyle::Funk, 220,
         "1f166689c34489f260c1d1130aad4c3454040f85dca1cb5802d9b28e1e36e5d9",
         "61850c62ebb921dbee39ece1624874c70bf9f5cddf7a4ecf5c257800af97073c"},
        // Practised slowly at the chart's tempo, below the style's slowest (65 BPM).
        {"slower than its style", arranger::BuiltinStyle::ModernPop, 40,
         "ab318e2d57a66592e1157cb0d1faa3752a3e056bc1b7d422c3f02e86acebf3eb",
         "9678a946a95cc5259b3ccc11a3d6184492681c790e4e73040295c7509d71e5e4"},
    };
    const auto digest_of = [](const fs::path& path) {
        // The file is read as char, while the hash wants unsigned bytes; the span only
        // reinterprets the string's memory, so the string has to outlive the call.
        const std::string bytes = read_file(path);
        return base::sha256_hex(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player::Settings take = player::new_settings(player::bass_profile());
        take.style = c.style;
        take.bpm = c.bpm;
        // The score is prepared once and shared by both exports, so the WAV and MIDI digests of a
        // case describe the same take.
        auto score = player::prepare_session_score(take, player::bass_profile(), take.take);
        ASSERT_TRUE(score);
        const auto shared = std::make_shared<const player::PreparedScore>(std::move(*score));
        // Later cases replace the files of earlier ones; this works because the names already
        // carry an extension.
        ASSERT_TRUE(is<Written>(run(UiCode::ExportWav, out_ / "take.wav", shared)));
        ASSERT_TRUE(is<Written>(run(UiCode::ExportMidi, out_ / "take.mid", shared)));
        EXPECT_EQ(digest_of(out_ / "take.wav"), c.wav);
        EXPECT_EQ(digest_of(out_ / "take.mid"), c.midi);
    }
}

/// The left channel of a written stereo float WAV (68-byte header, interleaved frames).
std::vector<float> wav_left(const fs::path& path) {
    const std::string bytes = read_file(path);
    std::vector<float> left;
    // A frame is two 4-byte floats, so the step is 8 and only the first float is read. The bound
    // at + 8 drops an incomplete frame at the end.
    for (std::size_t at = 68; at + 8 <= bytes.size(); at += 8) {
        float x = 0.0f;
        // Copied with memcpy because a float must not be read through a pointer into char data
        // that may not be aligned for it.
        std::memcpy(&x, bytes.data() + at, 4);
        left.push_back(x);
    }
    return left;
}

/// The first frame whose level reaches a thousandth of the file's peak (-60 dB): the start of
/// the attack, before the sample has risen.
std::size_t onset(const std::vector<float>& samples) {
    // The threshold is relative to the file's own peak, so a louder program does not seem to start
    // earlier. A silent file has a threshold of 0 and returns frame 0, which the range check in
    // the delay test rejects; an empty one returns its size, 0.
    float peak = 0.0f;
    for (const float x : samples)
        peak = std::max(peak, std::fabs(x));
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) >= 0.001f * peak)
            return i;
    return samples.size();
}

TEST_F(FileJobTest, AProgramsDelayIsTakenOutOfTheExportedWav) {
    // One note at frame 4800 (0.1 s into the take at 48 kHz), played through programs with
    // and without a delaying module; the drive's oversampler delays it by 42 frames.
    auto score = std::make_shared<player::PreparedScore>();
    score->role = player::PartRole::Bass;
    score->length = 1920;
    score->tempo = 100.0f;
    player::ScoreNote n;
    // 160 / 960 of a beat at 0.6 s per beat is 0.1 s, hence frame 4800.
    n.start = 160; // 0.1 s at 100 BPM and 960 ticks per quarter
    n.end = 1200;
    n.pitch = 40;
    n.velocity = 100;
    score->notes.push_back(n);
    ASSERT_TRUE(player::finalize_score(*score));
    constexpr std::size_t exact_frame = 4800;

    std::map<std::string, std::size_t> onsets;
    for (const char* program : {"Studio DI", "Rock Drive", "Tweed Blues"}) {
        // Both takes get the program, so the result does not depend on which of them is selected.
        for (auto& take : content_.document.takes)
            take.sound.patch = rack::FactoryPatch{program};
        const fs::path file = out_ / (std::string(program) + ".wav");
        ASSERT_TRUE(is<Written>(run(UiCode::ExportWav, file, score))) << program;
        const std::vector<float> left = wav_left(file);
        // Taking the delay out must not shorten the file: it keeps the full two beats of 57,600
        // frames.
        ASSERT_EQ(left.size(), 57'600u) << program << ": the take's length, latency or not";
        onsets[program] = onset(left);
        // The synthesizer starts a note on its 64-frame grid.
        EXPECT_GE(onsets[program], exact_frame) << program;
        // Together with the lower bound this accepts frames 4800 to 4863, one step of the grid.
        EXPECT_LT(onsets[program], exact_frame + 64) << program;
    }
    // The delaying programs start on the same frame as the one without delay.
    EXPECT_LE(std::max(onsets["Rock Drive"], onsets["Studio DI"]) -
                  std::min(onsets["Rock Drive"], onsets["Studio DI"]),
              4u);
    // The frame numbers are unsigned, so the smaller is subtracted from the larger; a plain
    // difference could wrap to a huge value. Four frames is well below the drive's delay of 42, so
    // a delay left in the file would show.
    EXPECT_LE(std::max(onsets["Tweed Blues"], onsets["Studio DI"]) -
                  std::min(onsets["Tweed Blues"], onsets["Studio DI"]),
              4u);
}

// The WAV sounds like the take the user has selected: the second take's program when the
// document plays the alternate, the first take's otherwise.
TEST_F(FileJobTest, WavExportPlaysTheSoundOfTheSelectedTake) {
    auto score = std::make_shared<player::PreparedScore>();
    score->role = player::PartRole::Bass;
    // A single beat is enough here, since the test compares whole files and not positions.
    score->length = 960;
    score->tempo = 100.0f;
    player::ScoreNote n;
    n.end = 720;
    n.pitch = 40;
    n.velocity = 100;
    score->notes.push_back(n);
    ASSERT_TRUE(player::finalize_score(*score));
    // Sets one program per take, chooses the selected take, and returns the bytes of the exported
    // file. Each call replaces the same file, so the bytes are read before the next export.
    const auto export_with = [&](const char* first, const char* second, bool alternate) {
        content_.document.takes[0].sound.patch = rack::FactoryPatch{first};
        content_.document.takes[1].sound.patch = rack::FactoryPatch{second};
        content_.document.alternate = alternate;
        const fs::path file = out_ / "take.wav";
        EXPECT_TRUE(is<Written>(run(UiCode::ExportWav, file, score)));
        return read_file(file);
    };
    const std::string clean = export_with("Studio DI", "Rock Drive", false);
    const std::string driven = export_with("Studio DI", "Rock Drive", true);
    // Shows that the two programs differ audibly in the bytes; otherwise the equality below would
    // also hold for an export that ignored the program.
    EXPECT_NE(clean, driven);
    // The programs change places and the first take is selected, so "Rock Drive" plays again.
    // Equal bytes mean that the other take's sound has no influence.
    EXPECT_EQ(export_with("Rock Drive", "Studio DI", false), driven);
}

TEST_F(FileJobTest, AFailureWhileWritingLeavesThePreviousFileAndNoTemporary) {
    write_file(out_ / "take.wav", "previous");
    content_.document.level = 2.0f; // the render refuses it once the temporary file exists
    EXPECT_TRUE(is<Failed>(run(UiCode::ExportWav, out_ / "take.wav", short_score())));
    EXPECT_EQ(read_file(out_ / "take.wav"), "previous");
    // The whole folder is compared because a leftover temporary file would have a name the test
    // cannot know.
    EXPECT_EQ(folder(), (std::set<std::string>{"take.wav"}));
}

TEST_F(FileJobTest, TargetsThatRefuseTheFile) {
    fs::create_directory(out_ / "folder.ostel");
    write_file(out_ / "locked.ostel", "locked");
    // On POSIX, renaming over a file needs write permission on its folder, not on the file. The
    // refusal therefore has to come from looking at the file's own permissions.
    fs::permissions(out_ / "locked.ostel", fs::perms::owner_read);
    write_file(out_ / "plain", "a file, not a folder");
    struct Case {
        const char* name;
        fs::path target;
    };
    const Case cases[] = {
        {"a folder to replace", out_ / "folder.ostel"},
        {"a file without write permission", out_ / "locked.ostel"},
        {"a folder part that is a file", out_ / "plain" / "song.ostel"},
        {"a missing folder", out_ / "missing" / "song.ostel"},
        {"an empty name", fs::path()},
    };
    // All of these run against one folder, so the final folder comparison covers them together:
    // none may leave a file or create the missing folder.
    for (const Case& c : cases)
        EXPECT_TRUE(is<Failed>(run(UiCode::Save, c.target))) << c.name;
    EXPECT_EQ(read_file(out_ / "locked.ostel"), "locked");

    // A folder without any write permission bit refuses, even to a user who could write there.
    fs::permissions(out_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_TRUE(is<Failed>(run(UiCode::Save, out_ / "song.ostel")));
    fs::permissions(out_, fs::perms::owner_all);
    EXPECT_EQ(folder(), (std::set<std::string>{"folder.ostel", "locked.ostel", "plain"}));
}

// Makes every later request of this process for random bytes fail as a kernel without them
// (or a sandbox forbidding them) does; false when the filter cannot be installed.
bool refuse_random_bytes() {
    // The filter loads the system call's number. For getrandom it goes on to the next statement
    // and returns ENOSYS; for other calls it skips one statement and allows them.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // The kernel lets an unprivileged process install a filter only after no_new_privs is set, so
    // the order matters. An installed filter cannot be removed again, which is why the caller must
    // be a process it can give up.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST_F(FileJobTest, WithoutRandomBytesForTheTemporaryNameNothingIsWritten) {
    // In a child process, so that the rest of the suite keeps its random bytes.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it runs neither TearDown, which would delete the folder
    // the parent still checks, nor the rest of the suite. Its exit codes are 0 for a refused save
    // with an empty folder, 1 for anything else, and 77 when the filter could not be installed.
    if (child == 0) {
        if (!refuse_random_bytes())
            ::_exit(77);
        const bool failed = is<Failed>(run(UiCode::Save, out_ / "song.ostel"));
        ::_exit(failed && fs::is_empty(out_) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so it is reported here and not taken for a
    // result.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "this system cannot filter system calls";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save was written, or left a file behind";
    EXPECT_TRUE(fs::is_empty(out_));
}

TEST_F(FileJobTest, OpenReadsOnlyRegularFilesTheReaderAccepts) {
    const auto bytes = player::write_performance_file(content_, player::bass_profile());
    ASSERT_TRUE(bytes);
    write_file(out_ / "song.ostel", *bytes);
    const auto opened = run(UiCode::Open, out_ / "song.ostel");
    ASSERT_TRUE(is<Opened>(opened));
    // Compares the content as a whole, so a field that is lost between writing and reading makes
    // the test fail.
    EXPECT_EQ(*std::get<Opened>(opened.value).content, content_);

    write_file(out_ / "broken.ostel", "{\"version\":");
    // Opening a pipe for reading normally blocks until a writer appears, and there is none here. A
    // job that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((out_ / "pipe.ostel").c_str(), 0600), 0);
    {
        // The block closes the stream, so the bytes are on the file before it is resized; a later
        // flush could otherwise disturb the size.
        std::ofstream big(out_ / "big.ostel", std::ios::binary);
        big << *bytes;
    }
    // Growing the file fills it with zero bytes to one byte past the limit, without writing 8 MiB
    // from the test.
    fs::resize_file(out_ / "big.ostel", player::max_performance_file_bytes + 1);
    struct Case {
        const char* name;
        fs::path path;
    };
    const Case cases[] = {
        {"a folder", out_},
        {"a device", "/dev/null"},
        {"a named pipe, which must not hold the job", out_ / "pipe.ostel"},
        {"a file over 8 MiB", out_ / "big.ostel"},
        {"a file the reader refuses", out_ / "broken.ostel"},
        {"a missing file", out_ / "missing.ostel"},
    };
    for (const Case& c : cases) {
        const FileJobOutcome outcome = run(UiCode::Open, c.path);
        ASSERT_TRUE(is<Failed>(outcome)) << c.name;
        EXPECT_EQ(std::get<Failed>(outcome.value).status_key, "failed") << c.name;
    }
}

// The size limit counts every byte: a file of exactly the largest size is read whole, so its
// last byte still closes the document; one byte more is refused even when the extra byte is only
// trailing space the reader would otherwise skip.
TEST_F(FileJobTest, OpenReadsAFileOfExactlyTheLargestSizeAndRefusesOneByteMore) {
    // Only a performance with an insert's saved state can be this large.
    player::SavedPerformance large = content_;
    // The saved state starts empty, so the size of the shell shows how many bytes are left for it.
    large.insert = player::InsertState{std::string(32, 'a'), "Plate", "Maker", false, "", ""};
    const auto shell = player::write_performance_file(large, player::bass_profile());
    ASSERT_TRUE(shell);
    const std::size_t room = player::max_performance_file_bytes - shell->size();
    // Base64 comes in groups of four characters, so the length is rounded down to a multiple of 4:
    // a room of 10 would give 8. The remaining bytes are made up with padding below.
    large.insert->component_base64.assign(room - room % 4, 'A');
    const auto written = player::write_performance_file(large, player::bass_profile());
    ASSERT_TRUE(written);
    std::string document = *written;
    // Removes whatever the writer puts after the closing brace, so that the brace is the last
    // byte.
    while (!document.empty() && document.back() != '}')
        document.pop_back();
    ASSERT_EQ(document.front(), '{');
    ASSERT_LE(document.size(), player::max_performance_file_bytes);
    // Covers the bytes lost to rounding and those just removed. The assertion above keeps this
    // unsigned subtraction from wrapping.
    const std::size_t padding = player::max_performance_file_bytes - document.size();

    // The padding goes inside the object so that the file ends on its closing brace.
    std::string largest = document;
    // Position 1 is right behind the opening brace, where JSON allows spaces. If a reader dropped
    // the last byte, the closing brace would be missing and the file refused.
    largest.insert(1, padding, ' ');
    ASSERT_EQ(largest.size(), player::max_performance_file_bytes);
    write_file(out_ / "largest.ostel", largest);
    const FileJobOutcome opened = run(UiCode::Open, out_ / "largest.ostel");
    ASSERT_TRUE(is<Opened>(opened));
    EXPECT_EQ(*std::get<Opened>(opened.value).content, large);

    // The document is complete and followed only by spaces, so its size is the one reason to
    // refuse it: padding + 1 makes it one byte longer than the limit.
    write_file(out_ / "past.ostel", document + std::string(padding + 1, ' '));
    const FileJobOutcome past = run(UiCode::Open, out_ / "past.ostel");
    ASSERT_TRUE(is<Failed>(past));
    EXPECT_EQ(std::get<Failed>(past.value).status_key, "failed");
}

TEST_F(FileJobTest, OpenTellsAPerformanceOfAnotherInstrumentFromADamagedFile) {
    const auto bytes = player::write_performance_file(content_, player::bass_profile());
    ASSERT_TRUE(bytes);
    const std::string bass_role = R"("role":"bass")";
    const std::size_t at = bytes->find(bass_role);
    ASSERT_NE(at, std::string::npos);
    for (const char* role : {"drums", "guitar", "keys"}) {
        // Starts from the original bytes each time, because at and the length of bass_role
        // describe the original text and not an already changed one. Only the role differs, so the
        // reader finds an otherwise sound file.
        std::string other = *bytes;
        other.replace(at, bass_role.size(), std::string(R"("role":")") + role + "\"");
        write_file(out_ / "other.ostel", other);
        const FileJobOutcome outcome = run(UiCode::Open, out_ / "other.ostel");
        ASSERT_TRUE(is<Failed>(outcome)) << role;
        EXPECT_EQ(std::get<Failed>(outcome.value).status_key, "otherInstrument") << role;
    }
}

TEST(FileJobSnapshot, TheStandaloneWavExportPlaysTheDefaultSound) {
    auto document = player::new_document(player::bass_profile());
    // Both takes get a patch and bypass that differ from the defaults, so a take that was not
    // reset would be noticed.
    for (auto& take : document.takes) {
        take.sound.patch = rack::FactoryPatch{"slap"};
        take.sound.bypass = true;
    }
    const player::InsertState insert{std::string(32, 'a'), "Comp", "Maker", false, "", ""};
    const auto standalone = file_job_snapshot(document, insert, UiCode::ExportWav, true);
    for (const auto& take : standalone.document.takes)
        EXPECT_EQ(take.sound, player::Sound{});
    // Only the takes' sounds are reset; the insert goes into the snapshot as given.
    EXPECT_EQ(standalone.insert, insert);
    // Inside a plug-in host, and for every other action, the snapshot is the document.
    EXPECT_EQ(file_job_snapshot(document, std::nullopt, UiCode::ExportWav, false).document,
              document);
    EXPECT_EQ(file_job_snapshot(document, std::nullopt, UiCode::Save, true).document, document);
}

// The controller's side: one job at a time, outcomes collected without waiting.
class FileActionTest : public FileJobTest {
protected:
    // Describes the controller's state for one action. There is no score by default; a test that
    // exports sets it on the returned value.
    FileActionSource source(std::shared_ptr<FileDialog> dialog, bool preparing = false) {
        return FileActionSource{app_,    content_.document, preparing,        false,
                                nullptr, listener_,         std::move(dialog)};
    }
    // Waits for the job's listener, then collects as the next frame would.
    std::optional<FileJobOutcome> finish() {
        // The future can be taken once and the listener can fulfil the promise once, so a test can
        // finish a single job this way. One poll must be enough, which means the job has its
        // outcome ready before it calls the listener.
        notified_->get_future().wait();
        return poll_file_job(slot_);
    }

    std::optional<FileJob> slot_;
    std::optional<std::string> status_;
    // Shared with the listener, which the job's thread may still hold after the test ends.
    std::shared_ptr<std::promise<void>> notified_ = std::make_shared<std::promise<void>>();
    FileJobListener listener_ = [notified = notified_] { notified->set_value(); };
};

TEST_F(FileActionTest, ASecondActionWhileAJobRunsIsIgnored) {
    auto dialog = std::make_shared<ScriptedDialog>(out_ / "song.ostel");
    dialog->hold();
    // An old status is set first, so that its clearing can be seen.
    status_ = "failed";
    run_file_action(slot_, status_, source(dialog), plain_action(UiCode::Save), std::nullopt,
                    nullptr);
    ASSERT_TRUE(slot_);
    EXPECT_EQ(status_, std::nullopt) << "a starting job clears the status";
    EXPECT_EQ(poll_file_job(slot_), std::nullopt) << "still running";
    // This must return without waiting: the first job is held until release() below, so waiting
    // for it here would never end.
    run_file_action(slot_, status_, source(dialog), plain_action(UiCode::Save), std::nullopt,
                    nullptr);
    dialog->release();
    const auto outcome = finish();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(is<Written>(*outcome));
    EXPECT_FALSE(slot_) << "the finished job leaves the slot";
    EXPECT_EQ(dialog->requests().size(), 1u) << "one dialog, one outcome";
}

TEST_F(FileActionTest, OnlyOpenStartsWhileAnEditIsPrepared) {
    auto dialog = std::make_shared<ScriptedDialog>(std::optional<fs::path>{});
    // Neither a start nor a failure may touch this value, so a refused action is silent.
    status_ = "saved";
    for (UiCode code : {UiCode::Save, UiCode::ExportWav, UiCode::ExportMidi}) {
        run_file_action(slot_, status_, source(dialog, true), plain_action(code), std::nullopt,
                        nullptr);
        EXPECT_FALSE(slot_);
        EXPECT_EQ(status_, "saved") << "nothing changes";
    }
    run_file_action(slot_, status_, source(dialog, true), plain_action(UiCode::Open), std::nullopt,
                    nullptr);
    ASSERT_TRUE(slot_);
    const auto outcome = finish();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(is<Cancelled>(*outcome));
    // One request in total: the three refused actions did not reach the dialog, though they were
    // given the same one.
    EXPECT_EQ(dialog->requests().size(), 1u);
}

TEST_F(FileActionTest, AJobThatCannotStartLeavesTheSlotEmptyAndFails) {
    // A null dialog is what keeps the job from starting. The status is set at once, since there is
    // no outcome to poll for later.
    run_file_action(slot_, status_, source(nullptr), plain_action(UiCode::Open), std::nullopt,
                    nullptr);
    EXPECT_FALSE(slot_);
    EXPECT_EQ(status_, "failed");
}

TEST_F(FileActionTest, WithoutADesktopPortalTheJobEndsFailed) {
    device_testing::PrivateBus bus; // a session bus on which nobody offers the file chooser
    ASSERT_FALSE(bus.address().empty());
    const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::optional<std::string> saved =
        before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    run_file_action(slot_, status_, source(std::make_shared<PortalFileDialog>()),
                    plain_action(UiCode::Open), std::nullopt, nullptr);
    ASSERT_TRUE(slot_);
    const auto outcome = finish();
    // The address is put back only after the job has ended, because the job must still find the
    // private bus. It happens before the outcome is asserted, so a missing outcome does not leave
    // the variable changed for later tests.
    if (saved)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved->c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(is<Failed>(*outcome));
}

} // namespace
} // namespace player_kit

namespace player_kit {
namespace {

// Passes the sound through untouched; lets the test hold the job after its dialog, while it
// renders.
class PassThrough final : public InsertProcessor {
public:
    // Reports no delay, so the rendered take keeps its plain length and the size check can use the
    // usual 57,600 frames.
    std::uint32_t latency() noexcept override { return 0; }
    std::expected<void, std::string_view> process(const player::InsertBlockContext&,
                                                  std::span<float>,
                                                  std::span<float>) noexcept override {
        return {};
    }
};

TEST_F(FileActionTest, ClosingWaitsForAJobThatLeftItsDialog) {
    auto dialog = std::make_shared<ScriptedDialog>(out_ / "take.wav");
    auto entered = std::make_shared<std::promise<void>>();
    auto go_on = std::make_shared<std::promise<void>>();
    OfflineInsertFactory factory =
        [entered, wait = go_on->get_future().share()](
            std::uint32_t) -> std::expected<std::unique_ptr<InsertProcessor>, std::string> {
        // Tells the test that rendering has begun, then blocks until go_on. A promise can be
        // fulfilled once, so the factory must be called a single time.
        entered->set_value();
        wait.wait();
        return std::make_unique<PassThrough>();
    };
    FileActionSource src = source(dialog);
    src.score = short_score();
    run_file_action(slot_, status_, src, plain_action(UiCode::ExportWav), std::nullopt,
                    std::move(factory));
    ASSERT_TRUE(slot_);
    entered->get_future().wait(); // past the dialog, rendering
    // finish_file_job blocks this thread until the job ends, so the release has to come from
    // another one. It does not matter which of the two gets there first.
    std::thread let_go([go_on] { go_on->set_value(); });
    finish_file_job(slot_);
    let_go.join();
    EXPECT_FALSE(slot_);
    EXPECT_EQ(folder(), (std::set<std::string>{"take.wav"})) << "written whole, no temporary";
    // The full size shows that closing waited for the end of the render and did not cut the file
    // short.
    EXPECT_EQ(fs::file_size(out_ / "take.wav"), 68u + 57'600u * 8);
}

TEST_F(FileActionTest, ClosingAbandonsAJobStillInItsDialog) {
    auto dialog = std::make_shared<ScriptedDialog>(out_ / "song.ostel");
    dialog->hold();
    run_file_action(slot_, status_, source(dialog), plain_action(UiCode::Save), std::nullopt,
                    nullptr);
    ASSERT_TRUE(slot_);
    // Waits until the job has really entered its dialog; closing earlier would test a different
    // moment. The held dialog keeps it there.
    while (dialog->requests().empty())
        std::this_thread::yield();
    finish_file_job(slot_); // returns at once: the dialog is still open
    EXPECT_FALSE(slot_);
    // The user answers after the program stopped waiting: nothing is written.
    dialog->release();
    // The slot is empty, so the only sign that the job has ended is that it gives up its reference
    // to the dialog. The wait is limited to 200 steps of 5 ms, about one second.
    for (int i = 0; i < 200 && dialog.use_count() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(dialog.use_count(), 1) << "the abandoned job ended";
    // Checked only after the job has ended; earlier, an empty folder would prove nothing, since
    // the job could still write.
    EXPECT_TRUE(folder().empty());
    finish_file_job(slot_); // an empty slot is fine
}

} // namespace
} // namespace player_kit

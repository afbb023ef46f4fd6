/*
 * Renders short bass takes to WAV files and checks the result against a second path through the
 * engine. The fixture gives each test its own folder; a score from four_bars goes through
 * render_file, which returns both the render's result and the bytes left on disk. Those bytes are
 * compared whole, or decoded with libsndfile by read_back and compared with stream_render, which
 * plays the same score through the live block renderer. DelayInsert and its shared log show which
 * blocks, notes and transport the offline render hands to an insert. The remaining tests drive the
 * WAV writer and the buffered file writer directly, checking header bytes, limits, buffering and
 * error texts.
 */
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dsp/denormals.hpp"
#include "player/stream/render.hpp"
#include "player/wav/offline_render.hpp"
#include "player/wav/writer.hpp"
#include "player_testing/onset.hpp"
#include "player_testing/pitch.hpp"
#include "stream_fixtures.hpp"

namespace {

using namespace stream_test;
namespace fs = std::filesystem;

// A folder of the test's own, removed afterwards.
class WavTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name and process id together keep tests that run at the same time out of each
        // other's folders.
        dir_ = fs::temp_directory_path() /
               (std::string("ostinel-wav-") + info->name() + "-" + std::to_string(::getpid()));
        // A folder left by an earlier process with the same id is cleared first, so no old file
        // can be mistaken for this test's output.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The bytes are whatever reached the file, read back even when the render failed, so check
    // result before relying on them.
    struct Written {
        std::expected<std::uint64_t, AudioFileError> result;
        std::string bytes;
    };

    // Renders into a fresh file, flushing as the file job does.
    Written render_file(const PreparedScore& score, float level = 1.0f,
                        OfflineInsertFactory factory = nullptr, std::uint32_t rate = 48000,
                        const std::string& name = "take.wav", const Sound& sound = Sound{}) {
        const fs::path path = dir_ / name;
        // O_TRUNC lets one test render repeatedly under the default name: a shorter take leaves no
        // tail of the one before.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        BufferedFileWriter out(fd);
        auto result = render_offline_wav(out, score, rate, sound, level, std::move(factory));
        // A successful render may still have its last bytes in the writer, so they must be flushed
        // before the descriptor is closed and the file read. After a failed render nothing more is
        // pushed out.
        if (result) {
            EXPECT_TRUE(out.flush());
        }
        ::close(fd);
        std::ifstream in(path, std::ios::binary);
        return {std::move(result), std::string(std::istreambuf_iterator<char>(in), {})};
    }

    fs::path dir_;
};

// The default four-bar take: 4/4 at 100 BPM, one bass note per beat over all four strings.
std::shared_ptr<PreparedScore> four_bars(Tick length = 15360, float tempo = 100.0f) {
    std::vector<ScoreNote> notes;
    const std::uint8_t pitches[] = {33, 38, 43, 48};
    // A note starts on each beat that begins before the end, and its end is cut to the take's
    // length. With length 2000 the notes start at 0, 960 and 1920, and the last stops at 2000
    // instead of 2640. The default 15360 ticks give 16 notes.
    for (Tick beat = 0; beat * 960 < length; ++beat) {
        const auto lane = static_cast<std::uint8_t>(beat % 4);
        notes.push_back(
            note(beat * 960, std::min<Tick>(beat * 960 + 720, length), pitches[lane], lane));
    }
    auto score = score_of(PartRole::Bass, std::move(notes), length);
    score->tempo = tempo;
    return score;
}

struct Samples {
    std::uint64_t frames = 0;
    int channels = 0;
    int rate = 0;
    int format = 0;
    std::vector<float> left, right;
};

// Decodes the WAV bytes through libsndfile and splits them by channel. The bytes are first copied
// to scratch, which is overwritten on each call. The file must be stereo, because the read buffer
// holds two floats per frame.
Samples read_back(const std::string& bytes, const fs::path& scratch) {
    {
        // The inner scope closes the stream, so everything is on disk before libsndfile opens the
        // file.
        std::ofstream f(scratch, std::ios::binary);
        f << bytes;
    }
    Samples s;
    SF_INFO info{};
    SNDFILE* file = sf_open(scratch.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    // GoogleTest's ASSERT macros need a function returning void, so the failure is recorded with
    // EXPECT and an empty result is returned by hand.
    if (file == nullptr)
        return s;
    s.frames = static_cast<std::uint64_t>(info.frames);
    s.channels = info.channels;
    s.rate = info.samplerate;
    s.format = info.format;
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * 2);
    EXPECT_EQ(sf_readf_float(file, interleaved.data(), info.frames), info.frames);
    sf_close(file);
    for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) {
        s.left.push_back(interleaved[i]);
        s.right.push_back(interleaved[i + 1]);
    }
    return s;
}

// What the live stream render plays for the take at this level, block by block as the
// export cuts it, with subnormals flushed as on the audio thread.
std::pair<std::vector<float>, std::vector<float>>
stream_render(std::shared_ptr<const PreparedScore> score, float level, std::uint64_t frames,
              const Sound& sound = Sound{}) {
    const dsp::FlushDenormals flush_denormals;
    auto [runtime, consumer] = new_stream_channels(PartRole::Bass, 48000);
    auto playback = prepare_instrument(PartRole::Bass, 48000, sound);
    EXPECT_TRUE(playback);
    // Both the instrument and the program are published before the first block is rendered, so the
    // consumer can play from frame 0.
    EXPECT_TRUE(handover::publish_mailbox_value(
        runtime.instrument_producer,
        std::make_unique<InstrumentSet>(InstrumentSet{
            AuditionSet{{}, silent_instrument(PartRole::Bass), 0, 0}, std::move(*playback)})));
    EXPECT_TRUE(handover::publish_mailbox_value(
        runtime.program_producer,
        std::make_unique<PlaybackProgram>(PlaybackProgram{KitMix{}, std::move(score), 1})));
    OutputLevel output;
    output.set_target(level);
    // The running gain starts at the target already, so the two agree from the first block on.
    float gain = level;
    InsertBlockContext context;
    std::vector<float> left(frames), right(frames);
    // The last block is cut to what remains: for 50,000 frames, 97 blocks of 512 are followed by
    // one of 336.
    for (std::uint64_t p = 0; p < frames; p += 512) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(512, frames - p));
        const std::span<float> l(left.data() + p, n), r(right.data() + p, n);
        render_stream_block(consumer, CursorControl{std::nullopt, std::nullopt, true}, l, r, false,
                            &context, false);
        apply_output_gain_and_meter(output, l, r, gain, 48000);
    }
    return {std::move(left), std::move(right)};
}

// What an insert saw; it outlives the insert, which the render drops when it ends.
struct InsertLog {
    std::vector<std::size_t> blocks;
    std::vector<InsertTransport> transports;
    std::size_t note_ons = 0;
    int factory_calls = 0;
    std::uint32_t rate = 0;
};

// Delays both channels by its reported latency.
struct DelayInsert final : InsertProcessor {
    DelayInsert(std::uint32_t frames, std::shared_ptr<InsertLog> log_to,
                std::optional<std::size_t> fail_on_block = std::nullopt)
        : delay(frames), l(frames, 0.0f), r(frames, 0.0f), log(std::move(log_to)),
          fail_at(fail_on_block) {}
    std::uint32_t latency() noexcept override { return delay; }
    std::expected<void, std::string_view> process(const InsertBlockContext& context,
                                                  std::span<float> left,
                                                  std::span<float> right) noexcept override {
        // The block is logged before the failure check, so the failing block is counted too and
        // fail_at counts from 1.
        log->blocks.push_back(left.size());
        log->transports.push_back(context.transport);
        // Just the first context.count entries of events are looked at; the count marks how many
        // of them belong to this block.
        log->note_ons += static_cast<std::size_t>(
            std::count_if(context.events.begin(),
                          context.events.begin() + static_cast<std::ptrdiff_t>(context.count),
                          [](const PendingEvent& e) { return e.kind == PendingKind::NoteOn; }));
        if (fail_at && log->blocks.size() == *fail_at)
            return std::unexpected(std::string_view("plug-in crashed"));
        // Each swap puts out the sample stored `delay` frames ago and keeps the new one in its
        // place. With a delay of 2, input a, b, c comes out as 0, 0, a, and the state carries over
        // between blocks. A delay of 0 skips the loop, which also avoids indexing an empty buffer
        // and taking a remainder by zero.
        for (std::size_t i = 0; i < left.size() && delay > 0; ++i) {
            std::swap(left[i], l[at]);
            std::swap(right[i], r[at]);
            at = (at + 1) % delay;
        }
        return {};
    }
    std::uint32_t delay;
    std::vector<float> l, r;
    std::size_t at = 0;
    std::shared_ptr<InsertLog> log;
    std::optional<std::size_t> fail_at;
};

// A factory of one delaying insert that logs into `log`.
OfflineInsertFactory delay_factory(std::uint32_t latency, const std::shared_ptr<InsertLog>& log,
                                   std::optional<std::size_t> fail_on_block = std::nullopt) {
    // The log pointer is captured by value, so the factory keeps the log alive even if the caller
    // passed a temporary, as the latency limit test does.
    return [latency, log, fail_on_block](
               std::uint32_t rate) -> std::expected<std::unique_ptr<InsertProcessor>, std::string> {
        ++log->factory_calls;
        log->rate = rate;
        return std::make_unique<DelayInsert>(latency, log, fail_on_block);
    };
}

// Reading each byte as unsigned gives exactly two digits per byte: 0x03 becomes "03" and 0xfe
// becomes "fe".
std::string hex(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes)
        out += fmt::format("{:02x}", c);
    return out;
}

TEST_F(WavTest, HeaderIsTheExtensibleFloatFormWithThreeChunks) {
    const fs::path path = dir_ / "empty.wav";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    BufferedFileWriter out(fd);
    auto wav = open_float_wav_writer(out, 48000);
    ASSERT_TRUE(wav);
    // Finishing completes the WAV form, but the bytes may still sit in the buffered writer; the
    // flush after it brings them to the file.
    ASSERT_TRUE(finish_wav_writer(*wav));
    ASSERT_TRUE(out.flush());
    ::close(fd);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(hex(bytes), "52494646" // "RIFF"
                          "3c000000" // 60: the file less 8 bytes
                          "57415645" // "WAVE"
                          "666d7420"
                          "28000000" // "fmt ", 40 bytes
                          "feff"
                          "0200"
                          "80bb0000"
                          "00dc0500" // extensible, 2 ch, 48000, x 8
                          "0800"
                          "2000"
                          "1600"
                          "2000"                             // align 8, 32 bits, 22, 32 valid
                          "03000000"                         // front left and right
                          "0300000000001000800000aa00389b71" // IEEE float
                          "64617461"
                          "00000000"); // "data", empty
    // The RIFF header takes 12 bytes, the format chunk 8 + 40 and the data chunk's header 8, which
    // makes 68, or the stated 60 plus 8.
    EXPECT_EQ(bytes.size(), wav_header_bytes);
}

TEST_F(WavTest, FourBarsAtOneHundredBpmReadBackAsTheStreamRenderPlaysThem) {
    const auto score = four_bars();
    // Sixteen beats at 100 BPM last 9.6 s, and 9.6 x 48,000 is 460,800 frames. At two 4-byte
    // floats per frame the data takes 8 bytes a frame.
    EXPECT_EQ(take_frames(*score, 48000), 460'800u);
    const auto file = render_file(*score, 0.85f);
    ASSERT_TRUE(file.result) << file.result.error().message();
    EXPECT_EQ(*file.result, 460'800u);
    EXPECT_EQ(file.bytes.size(), wav_header_bytes + 460'800u * 8);

    const Samples s = read_back(file.bytes, dir_ / "copy.wav");
    EXPECT_EQ(s.frames, 460'800u);
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.rate, 48000);
    EXPECT_EQ(s.format, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT);
    EXPECT_GT(peak_of(s.left), 0.05f);
    EXPECT_LE(peak_of(s.left), 0.85f);

    const auto [left, right] = stream_render(score, 0.85f, 460'800);
    EXPECT_TRUE(s.left == left) << "the file is the live stream render, sample for sample";
    EXPECT_TRUE(s.right == right);
}

TEST_F(WavTest, ADelayingInsertWithItsLatencyGivesTheSameFileAsNone) {
    // 3000 ticks are 90,000 frames: 175 blocks of 512 and one of 400.
    const auto score = four_bars(3000); // not a whole number of blocks
    const auto plain = render_file(*score, 1.0f, nullptr, 48000, "plain.wav");
    ASSERT_TRUE(plain.result);
    const auto log = std::make_shared<InsertLog>();
    const auto delayed = render_file(*score, 1.0f, delay_factory(128, log), 48000, "delayed.wav");
    ASSERT_TRUE(delayed.result) << delayed.result.error().message();
    EXPECT_EQ(log->factory_calls, 1);
    EXPECT_EQ(log->rate, 48000u);
    EXPECT_EQ(*delayed.result, *plain.result);
    // Whole files are compared, header included, so the 128 frames of delay may neither shift the
    // audio nor lengthen the file.
    EXPECT_TRUE(delayed.bytes == plain.bytes);
}

TEST_F(WavTest, TheRacksLatencyIsTakenOutAsAnInsertsIs) {
    // A drive program delays the instrument by 42 frames: the file is the stream render with
    // its first 42 frames dropped, as long as the take, and an insert's delay adds to it.
    const auto score = four_bars(3000);
    Sound drive;
    drive.patch = rack::FactoryPatch{"Rock Drive"};
    const auto file = render_file(*score, 1.0f, nullptr, 48000, "drive.wav", drive);
    ASSERT_TRUE(file.result) << file.result.error().message();
    const std::uint64_t frames = *file.result;
    EXPECT_EQ(frames, take_frames(*score, 48000));
    const Samples s = read_back(file.bytes, dir_ / "copy.wav");
    ASSERT_EQ(s.frames, frames);
    // The stream is rendered 42 frames longer than the take, because the file's last frame i is
    // compared with stream frame i + 42.
    const auto [left, right] = stream_render(score, 1.0f, frames + 42, drive);
    EXPECT_GT(peak_of(s.left), 0.05f);
    for (std::size_t i = 0; i < frames; ++i) {
        ASSERT_EQ(s.left[i], left[i + 42]) << i;
        ASSERT_EQ(s.right[i], right[i + 42]) << i;
    }

    const auto log = std::make_shared<InsertLog>();
    const auto both = render_file(*score, 1.0f, delay_factory(128, log), 48000, "both.wav", drive);
    ASSERT_TRUE(both.result) << both.result.error().message();
    // Here the delays add up to 42 + 128 = 170 frames, and all of them must be gone for the bytes
    // to match the file without the insert.
    EXPECT_TRUE(both.bytes == file.bytes);
}

TEST_F(WavTest, BlocksEndExactlyOnTheTakeAndTheInsertHearsTheTransport) {
    // 2000 ticks at 120 BPM: 50,000 frames, 97 whole blocks and 336 frames.
    const auto score = four_bars(2000, 120.0f);
    ASSERT_EQ(take_frames(*score, 48000), 50'000u);
    const auto log = std::make_shared<InsertLog>();
    const auto file = render_file(*score, 1.0f, delay_factory(700, log));
    ASSERT_TRUE(file.result);
    // The take and the latency tail are cut into blocks separately: the short block of 336 is not
    // topped up from the tail, and the 700 frames then run as 512 + 188.
    std::vector<std::size_t> expected(97, 512);
    expected.push_back(336); // the take ends here
    expected.push_back(512); // then the latency, 700 frames, past its end
    expected.push_back(188);
    EXPECT_EQ(log->blocks, expected);
    ASSERT_EQ(log->transports.size(), expected.size());
    std::size_t start = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const InsertTransport& t = log->transports[i];
        EXPECT_EQ(t.playing, i < 98 ? 1u : 0u) << i;
        EXPECT_EQ(t.tempo_present, 1u);
        // At 120 BPM a beat is 24,000 frames, so position counts beats. Block 98, the first of the
        // tail, starts at frame 50,000 and still reports 50,000 / 24,000, about 2.083, though
        // playing is already 0; block 99 reports 0.
        EXPECT_EQ(t.tempo, 120.0);
        // Where the cursor stands; once the take has ended and it stopped, at 0.
        EXPECT_EQ(t.position, i <= 98 ? static_cast<double>(start) / 24000.0 : 0.0) << i;
        start += expected[i];
    }
    // The three notes start at ticks 0, 960 and 1920; the tail must add no further note-ons.
    EXPECT_EQ(log->note_ons, 3u) << "the take's notes reach the insert's note gates";
    EXPECT_EQ(file.bytes.size(), wav_header_bytes + 50'000u * 8);
}

TEST_F(WavTest, LevelBounds) {
    const auto score = four_bars(960);
    struct Case {
        float level;
        bool accepted;
    };
    // Both ends of the range are allowed. NaN compares false with either bound, so a check for
    // "below 0 or above 1" alone would let it through.
    const Case cases[] = {{0.0f, true},           {1.0f, true},
                          {1.0001f, false},       {-0.1f, false},
                          {std::nanf(""), false}, {std::numeric_limits<float>::infinity(), false}};
    for (const Case& c : cases) {
        const auto file = render_file(*score, c.level);
        ASSERT_EQ(file.result.has_value(), c.accepted) << c.level;
        if (!c.accepted) {
            EXPECT_EQ(file.result.error().message(),
                      "invalid input: the output level must lie in 0..=1");
            continue;
        }
        const Samples s = read_back(file.bytes, dir_ / "copy.wav");
        // One beat at 100 BPM is 0.6 s, or 28,800 frames. Level 0 must still write them all, as
        // silence, and is the one accepted level here whose peak may be 0.
        EXPECT_EQ(s.frames, 28'800u) << "full length";
        EXPECT_EQ(peak_of(s.left) == 0.0f, c.level == 0.0f) << c.level;
    }
}

TEST_F(WavTest, InsertLatencyBound) {
    const auto score = four_bars(96); // 2880 frames
    // The latency far exceeds the 2880-frame take, so the insert gives back nothing but silence
    // while the take plays. Its audio comes out in the tail, and the file must still be just 2880
    // frames long.
    const auto at_limit =
        render_file(*score, 1.0f, delay_factory(131'072, std::make_shared<InsertLog>()));
    ASSERT_TRUE(at_limit.result) << at_limit.result.error().message();
    EXPECT_EQ(*at_limit.result, 2880u);
    EXPECT_EQ(at_limit.bytes.size(), wav_header_bytes + 2880u * 8);

    const auto log = std::make_shared<InsertLog>();
    const auto past = render_file(*score, 1.0f, delay_factory(131'073, log));
    ASSERT_FALSE(past.result);
    EXPECT_EQ(past.result.error().message(),
              "audio insert latency exceeds its limit (131073 > 131072)");
    // The latency is refused before any audio is processed, so the insert never sees a block.
    EXPECT_TRUE(log->blocks.empty());
}

TEST_F(WavTest, TheInsertsFailuresEndTheRender) {
    const auto score = four_bars(960);
    const auto refused = render_file(
        *score, 1.0f,
        [](std::uint32_t) -> std::expected<std::unique_ptr<InsertProcessor>, std::string> {
            return std::unexpected(std::string("module not found"));
        });
    ASSERT_FALSE(refused.result);
    EXPECT_EQ(refused.result.error().message(), "backend unavailable: module not found");

    const auto log = std::make_shared<InsertLog>();
    // The take would need 57 blocks (56 x 512 + 128 = 28,800), so stopping after the third shows
    // that the render ends at once. A latency of 0 leaves the audio undelayed.
    const auto crashed = render_file(*score, 1.0f, delay_factory(0, log, 3));
    ASSERT_FALSE(crashed.result);
    EXPECT_EQ(crashed.result.error().message(), "backend unavailable: plug-in crashed");
    EXPECT_EQ(log->blocks.size(), 3u) << "nothing after the failing block";
}

TEST_F(WavTest, RatesTheInstrumentOrTheFileCannotTake) {
    const auto score = four_bars(960);
    const auto slow = render_file(*score, 1.0f, nullptr, 8000);
    ASSERT_FALSE(slow.result);
    EXPECT_EQ(slow.result.error().message(), "backend unavailable: Unsupported audio clock");

    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    BufferedFileWriter out(fd);
    // The header stores the bytes per second, rate x 8, in four bytes. 536,870,911 x 8 =
    // 4,294,967,288 still fits in 32 bits, while one hertz more gives 4,294,967,296, which does
    // not.
    for (std::uint32_t rate : {0u, max_wav_sample_rate + 1}) {
        const auto wav = open_float_wav_writer(out, rate);
        ASSERT_FALSE(wav) << rate;
        EXPECT_EQ(wav.error().message(),
                  "invalid input: the WAV sample rate must lie in 1..=536870911 Hz");
    }
    EXPECT_TRUE(open_float_wav_writer(out, 1));
    EXPECT_TRUE(open_float_wav_writer(out, max_wav_sample_rate));
    ::close(fd);
}

TEST_F(WavTest, EveryRateKeepsTheBassInTuneAndOnTime) {
    // One bar at 100 BPM: A1, D2, G2 and C3 for 720 ticks each. Above 96 kHz the bass
    // synthesizer runs at half the rate and is interpolated up; the file is at the rate asked.
    // The bank's samples carry their own tuning, a few cents off the equal-tempered note; each
    // rate must play them as 48 kHz does, within 2 cents.
    const auto score = four_bars(3840);
    std::array<double, 4> at_48k{};
    // 48000 must stay first: its pass fills at_48k, which every later rate is compared with.
    for (const std::uint32_t rate : {48000u, 44100u, 88200u, 96000u, 176400u, 192000u}) {
        SCOPED_TRACE(rate);
        const auto file = render_file(*score, 1.0f, nullptr, rate);
        ASSERT_TRUE(file.result) << file.result.error().message();
        const Samples s = read_back(file.bytes, dir_ / "copy.wav");
        EXPECT_EQ(s.rate, static_cast<int>(rate));
        ASSERT_EQ(s.frames, take_frames(*score, rate));

        // The file drops the instrument's whole delay, the synthesizer's own with it: the
        // first note, at the take's start, sounds from the file's first frames.
        EXPECT_LE(player_testing::first_sound(s.left, rate / 50), 10u);

        const double frames_per_beat = rate * 60.0 / 100.0;
        // These must match the pitches in four_bars, in the same order, since beat i plays string
        // i.
        const std::uint8_t keys[] = {33, 38, 43, 48};
        for (std::size_t beat = 0; beat < 4; ++beat) {
            // From 60 ms after the note's start to its end at three quarters of the beat.
            const auto from =
                static_cast<std::size_t>(frames_per_beat * static_cast<double>(beat) + 0.06 * rate);
            const auto to =
                static_cast<std::size_t>(frames_per_beat * (static_cast<double>(beat) + 0.75));
            const double expected = player_testing::key_frequency(keys[beat]);
            const auto hz = player_testing::fundamental_near(
                std::span(s.left).subspan(from, to - from), rate, expected);
            ASSERT_TRUE(hz.has_value()) << "key " << int{keys[beat]};
            // This wide limit allows for the samples' own tuning and catches a wrong note or rate;
            // the 2-cent check below compares rates with each other. At 48 kHz that second check
            // compares the value with itself.
            EXPECT_LT(std::fabs(player_testing::cents_between(*hz, expected)), 20.0)
                << "key " << int{keys[beat]} << ": " << *hz << " Hz";
            if (rate == 48000)
                at_48k[beat] = *hz;
            EXPECT_LT(std::fabs(player_testing::cents_between(*hz, at_48k[beat])), 2.0)
                << "key " << int{keys[beat]} << ": " << *hz << " Hz, " << at_48k[beat]
                << " Hz at 48 kHz";
        }
    }
}

TEST_F(WavTest, AnEmptyTakeWritesAnEmptyDataChunk) {
    auto score = four_bars(960);
    // The note stays in the score, so it is the length alone that makes the take empty.
    score->length = 0;
    const auto file = render_file(*score);
    ASSERT_TRUE(file.result);
    EXPECT_EQ(*file.result, 0u);
    EXPECT_EQ(file.bytes.size(), wav_header_bytes);
    EXPECT_EQ(read_back(file.bytes, dir_ / "copy.wav").frames, 0u);
}

TEST_F(WavTest, BlocksThatCannotBeWrittenWriteNothing) {
    const fs::path path = dir_ / "blocks.wav";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    BufferedFileWriter out(fd);
    auto wav = open_float_wav_writer(out, 48000);
    ASSERT_TRUE(wav);
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> two{0.5f, -0.5f}, one{0.5f}, with_nan{0.5f, nan}, with_inf{-inf, 0.0f};
    struct Case {
        const char* name;
        // The cases refer to the vectors above without copying them, so those must be named
        // variables that outlive the array.
        const std::vector<float>& left;
        const std::vector<float>& right;
        const char* message;
    };
    const Case cases[] = {
        {"lengths", two, one, "invalid input: the two channels of a WAV block differ in length"},
        {"NaN on the right", two, with_nan, "encode failed: a sample is not a finite number"},
        {"infinity on the left", with_inf, two, "encode failed: a sample is not a finite number"},
    };
    for (const Case& c : cases) {
        const auto r = write_wav_block(*wav, c.left, c.right);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().message(), c.message) << c.name;
    }
    ASSERT_TRUE(write_wav_block(*wav, two, two));
    // Setting the counter reaches the limit without writing gigabytes. It now stands at
    // 536,870,894, so two frames make 536,870,896, one too many, and a single frame lands exactly
    // on the limit.
    wav->frames = max_wav_frames - 1; // as if the file were nearly full
    const auto full = write_wav_block(*wav, two, two);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().message(),
              "audio WAV frame count exceeds its limit (536870896 > 536870895)");
    EXPECT_TRUE(write_wav_block(*wav, one, one)) << "the last frame that fits";
    // The position counts bytes actually accepted and is unaffected by the altered frame counter:
    // two frames and then one, 68 + 24 = 92.
    EXPECT_EQ(out.position(), wav_header_bytes + 3 * 8) << "refused blocks wrote nothing";
    ::close(fd);
}

// The writer holds bytes until a write would overflow its buffer; a write larger than the whole
// buffer goes straight to the file after what was held. The file's bytes stay in order either way.
TEST_F(WavTest, TheWriterHoldsBytesUntilTheBufferWouldOverflow) {
    const fs::path path = dir_ / "buffered.bin";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // The size from fstat covers only bytes already handed to the system, so the gap between it
    // and out->position() is what the writer still holds.
    const auto on_disk = [fd] {
        struct stat st {};
        EXPECT_EQ(::fstat(fd, &st), 0);
        return static_cast<std::uint64_t>(st.st_size);
    };
    constexpr std::size_t cap = BufferedFileWriter::capacity;
    std::vector<std::byte> expected;
    // Makes the next n bytes and appends them to expected as well, so each chunk must be written
    // exactly once and in order. A byte's value depends on its place in the whole stream (3, 10,
    // 17, ...), so lost or swapped pieces show up in the final comparison.
    const auto chunk = [&expected](std::size_t n) {
        std::vector<std::byte> bytes(n);
        for (std::byte& b : bytes) {
            b = static_cast<std::byte>((expected.size() * 7 + 3) & 0xFF);
            expected.push_back(b);
        }
        return bytes;
    };
    auto out = std::make_unique<BufferedFileWriter>(fd);
    struct Step {
        const char* name;
        std::size_t bytes;
        std::uint64_t on_disk_after;
    };
    // Traced: 100 and then cap - 100 bytes fill the buffer with nothing on disk. One more sends
    // cap and holds 1. The large write sends 1 + 2 cap + 5, for 3 cap + 6 in all. Then 40 are
    // held, and since 40 + cap - 1 exceeds cap, those 40 go out and cap - 1 stay.
    const Step steps[] = {
        {"a small write is held", 100, 0},
        {"filling the buffer exactly is still held", cap - 100, 0},
        {"one byte more sends the full buffer", 1, cap},
        {"a write larger than the buffer goes through with what was held", 2 * cap + 5,
         cap + 1 + 2 * cap + 5},
        {"a small write is held again", 40, 3 * cap + 6},
        {"a write larger than what is left sends what was held first", cap - 1, 3 * cap + 6 + 40},
    };
    for (const Step& step : steps) {
        // The chunk is a temporary that dies with this statement, so bytes held for later must be
        // the writer's own copy.
        ASSERT_TRUE(out->write(chunk(step.bytes))) << step.name;
        ASSERT_EQ(on_disk(), step.on_disk_after) << step.name;
        EXPECT_EQ(out->position(), expected.size()) << step.name;
    }
    // The last step leaves cap - 1 bytes held; without this flush the file would end that much
    // short of expected.
    ASSERT_TRUE(out->flush());
    ::close(fd);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    ASSERT_EQ(bytes.size(), expected.size());
    EXPECT_EQ(std::memcmp(bytes.data(), expected.data(), bytes.size()), 0);
}

TEST_F(WavTest, WriteErrorsCarryTheSystemsText) {
    // Every write to /dev/full fails with "no space left", which gives a real system error without
    // filling a disk. Systems lacking the device skip the test.
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        GTEST_SKIP() << "no /dev/full";
    BufferedFileWriter out(fd);
    const auto r = render_offline_wav(out, *four_bars(960), 48000, Sound{}, 1.0f, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "io error: No space left on device");

    // Each way bytes reach the file reports the failure: a write too large for the buffer goes
    // out at once, a small one when the buffer is flushed.
    BufferedFileWriter direct(fd);
    const std::vector<std::byte> large(BufferedFileWriter::capacity + 1);
    const auto written = direct.write(large);
    ASSERT_FALSE(written) << "a write larger than the buffer";
    EXPECT_EQ(written.error().message(), "io error: No space left on device");
    BufferedFileWriter held(fd);
    // Success here means only that the 16 bytes were held, so a caller that never flushes would
    // miss the error.
    ASSERT_TRUE(held.write(std::vector<std::byte>(16)));
    const auto flushed = held.flush();
    ASSERT_FALSE(flushed) << "a held write";
    EXPECT_EQ(flushed.error().message(), "io error: No space left on device");
    ::close(fd);
}

} // namespace

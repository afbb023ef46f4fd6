/*
 * Tests device lookup, the choice of configuration, opening and playing streams, and PCM type
 * probing. The matching and choosing rules run on plain tables. The other tests first write an
 * ALSA configuration of their own, which becomes the setting of the whole process, so each must
 * install its own before its first device call. Null sinks stand in for sound cards. Where
 * libasound might print, stderr is captured or silenced, and in several tests the empty capture is
 * itself the check.
 */
#include "device/alsa.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "device_testing/alsa_config.hpp"

namespace device {
namespace {

using device_testing::null_sink;
using device_testing::use_alsa_config;

std::vector<Device> named(std::initializer_list<const char*> names) {
    std::vector<Device> out;
    for (const char* n : names)
        out.push_back(Device{n});
    return out;
}

TEST(FindOutputDevice, MatchingRuleAndTexts) {
    // Eleven names, three more than the error text lists, so that the cut after d7 shows.
    const auto eleven = named({"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10"});
    // One row holds both kinds of result: `ok` says whether `found` is a device name or the full
    // error text.
    struct Case {
        const char* label;
        std::vector<Device> devices;
        const char* name;
        const char* found; // or the error text
        bool ok;
    };
    const Case cases[] = {
        {"first equal wins", named({"a", "b", "b"}), "b", "b", true},
        {"eight of eleven listed", eleven, "x",
         "audio device error: output device not found: x; available output devices: d0, d1, "
         "d2, d3, d4, d5, d6, d7",
         false},
        {"no devices", {}, "x", "audio device error: output device not found: x", false},
        {"case-sensitive", named({"Sink"}), "sink",
         "audio device error: output device not found: sink; available output devices: Sink",
         false},
        {"no prefix match", named({"sink"}), "sin",
         "audio device error: output device not found: sin; available output devices: sink", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto got = match_output_device(c.devices, c.name);
        // Must stop the test on a mismatch, because the next line reads the value or the error
        // according to `ok`.
        ASSERT_EQ(got.has_value(), c.ok);
        EXPECT_EQ(c.ok ? got->name : got.error().message(), c.found);
    }
}

TEST(FindOutputDevice, ListsHintedSinksOfTheConfigurationSilently) {
    // The default has no hint, so it can be opened by name but is not expected among the listed
    // devices.
    std::string config = "pcm.!default { type null }\n";
    for (const char* n : {"alpha", "beta", "gamma"})
        config += null_sink(n);
    // Hinted, but it cannot be opened: left out of the listing, and libasound's complaint
    // about it must not reach the terminal.
    config += "pcm.broken { type hw; card 31; hint { show on; description \"broken\" } }\n";
    use_alsa_config("listing", config);

    // The capture spans both lookups and the probe, so a complaint from any of them fails the
    // test. It ends before the first ASSERT, which could otherwise return with stderr still
    // captured.
    testing::internal::CaptureStderr();
    const auto found = find_output_device("beta");
    // Differs from a real sink only in case, so it must miss, and its error text shows the whole
    // listing without the broken device.
    const auto missing = find_output_device("Beta");
    const bool hardware = probe_pcm_type("nonexistent");
    const std::string printed = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name, "beta");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "audio device error: output device not found: Beta; "
                                         "available output devices: alpha, beta, gamma");
    EXPECT_FALSE(hardware);
    EXPECT_EQ(printed, "");

    // No name means the default device, which is found although the listing above leaves it out.
    const auto by_default = find_output_device(std::nullopt);
    ASSERT_TRUE(by_default.has_value());
    EXPECT_EQ(by_default->name, "default");
}

TEST(FindOutputDevice, NoDefaultDevice) {
    // The configuration replaces the system's and defines a single sink, so the name "default"
    // leads nowhere. A sink that could be opened must not be taken in its place.
    use_alsa_config("no-default", null_sink("only"));
    testing::internal::CaptureStderr();
    const auto got = find_output_device(std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), "audio device error: no default output device available");
}

// Without a preferred rate the sink gives 48000 Hz; with 96000 only the rate changes and the
// stereo layout stays.
TEST(ReadDefaultOutputConfig, NullSinkOffersStereoFloatAt48k) {
    use_alsa_config("config", null_sink("sink"));
    const auto config = read_default_output_config(Device{"sink"}, std::nullopt);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->sample_rate, 48000u);
    EXPECT_EQ(config->channels, 2);
    EXPECT_EQ(config->format, SampleFormat::F32);
    // The worker fits its fixed buffer size to this range, so the range has to survive the query.
    EXPECT_TRUE(config->buffer_size.has_value());
    const auto at96 = read_default_output_config(Device{"sink"}, 96000);
    ASSERT_TRUE(at96.has_value());
    EXPECT_EQ(at96->sample_rate, 96000u);
    EXPECT_EQ(at96->channels, 2);

    const auto missing = read_default_output_config(Device{"gone"}, std::nullopt);
    ASSERT_FALSE(missing.has_value());
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the rest of the text open.
    EXPECT_EQ(missing.error().message().rfind(
                  "audio device error: could not read the default output format: ", 0),
              0u);
}

// Both device queries open the PCM first; one that cannot be opened is reported in ALSA's own
// words rather than read as a device without configurations.
TEST(DeviceConfigs, ASinkListsItsRangesAndAMissingDeviceSaysWhy) {
    use_alsa_config("configs", null_sink("sink"));
    // Keeps libasound quiet on this thread while the missing device below is opened.
    AlsaErrorSilence silence;
    const auto ranges = supported_output_configs(Device{"sink"});
    ASSERT_TRUE(ranges.has_value()) << ranges.error();
    // The order and number of the ranges are left open; one that covers stereo float at 48000 Hz
    // is enough.
    const bool stereo_float_at_48k =
        std::any_of(ranges->begin(), ranges->end(), [](const ConfigRange& r) {
            return r.channels == 2 && r.format == SampleFormat::F32 && r.min_sample_rate <= 48000 &&
                   r.max_sample_rate >= 48000;
        });
    EXPECT_TRUE(stereo_float_at_48k);

    // The bare ALSA text is expected here, without the "audio device error" prefix that the
    // higher-level lookups add.
    const auto listed = supported_output_configs(Device{"gone"});
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error(), "No such file or directory");
    const auto standard = default_output_config(Device{"gone"});
    ASSERT_FALSE(standard.has_value());
    EXPECT_EQ(standard.error(), "No such file or directory");
}

// Checks the order of choice: the default configuration if its rate fits, then a range with the
// default's channels and format, then the first range that holds the rate, and the default again
// if nothing does.
TEST(ChooseOutputConfig, PreferredRateAgainstTheRanges) {
    const OutputConfig standard{48000, 2, SampleFormat::F32, BufferSizeRange{64, 4096}};
    const BufferSizeRange first_buffer{32, 2048};
    const BufferSizeRange second_buffer{128, 8192};
    // For 96000 the first row ends too low and the second has six channels, so the third wins. The
    // fourth would fit as well but comes later, and its missing buffer range would show in the
    // result.
    const std::vector<ConfigRange> ranges{
        {BufferSizeRange{1, 1}, 8000, 48000, 2, SampleFormat::F32}, // does not hold 96000
        {first_buffer, 44100, 192000, 6, SampleFormat::F32},        // other channels
        {second_buffer, 96000, 96000, 2, SampleFormat::F32},        // the default's shape
        {std::nullopt, 8000, 192000, 2, SampleFormat::F32},
    };
    // No row has the default's two float channels, so the first that holds 96000 wins, even though
    // it changes both channels and format.
    const std::vector<ConfigRange> other_shapes{
        {first_buffer, 44100, 192000, 6, SampleFormat::I16},
        {second_buffer, 96000, 96000, 1, SampleFormat::F32},
    };
    // Counts how often the ranges are asked for. The chooser receives a function instead of a
    // list, so it can skip the query altogether.
    int listings = 0;
    const auto lister = [&](std::vector<ConfigRange> r) {
        return [&listings, r]() -> std::expected<std::vector<ConfigRange>, std::string> {
            ++listings;
            return r;
        };
    };
    const auto failing = [&]() -> std::expected<std::vector<ConfigRange>, std::string> {
        ++listings;
        return std::unexpected(std::string("busy"));
    };

    EXPECT_EQ(choose_output_config(standard, std::nullopt, lister(ranges)), standard);
    EXPECT_EQ(choose_output_config(standard, 48000, lister(ranges)), standard);
    EXPECT_EQ(listings, 0); // the ranges are never listed for the default rate
    EXPECT_EQ(choose_output_config(standard, 96000, lister(ranges)),
              (OutputConfig{96000, 2, SampleFormat::F32, second_buffer}));
    EXPECT_EQ(choose_output_config(standard, 96000, lister(other_shapes)),
              (OutputConfig{96000, 6, SampleFormat::I16, first_buffer}));
    // 400000 lies above every range, whose highest end is 192000, so the default configuration is
    // kept.
    EXPECT_EQ(choose_output_config(standard, 400000, lister(ranges)), standard);
    // A listing that fails is not an error for the caller either: the default still comes back.
    EXPECT_EQ(choose_output_config(standard, 96000, failing), standard);
}

TEST(BuildOutputStream, GrantsTheFixedPeriodInEveryFormatAndRefusesTheRest) {
    use_alsa_config("stream", null_sink("sink"));
    // Opens a stream with empty callbacks and never starts it, since these checks concern only the
    // period granted at opening.
    const auto build = [](const char* name, std::optional<std::uint32_t> frames) {
        return build_output_stream(
            Device{name}, 48000, 2, SampleFormat::F32, frames, [](DeviceBuffer&) {},
            [](StreamFault) {});
    };
    // One frame and an odd seven are included to show that the size is taken as asked, not rounded
    // to a power of two.
    for (const std::uint32_t frames : {1u, 7u, 256u}) {
        const auto stream = build("sink", frames);
        ASSERT_TRUE(stream.has_value()) << frames << ": " << stream.error();
        EXPECT_EQ((*stream)->period_frames(), frames);
    }
    // With no size given the device chooses, so all that can be expected is a period that is not
    // empty.
    const auto by_default = build("sink", std::nullopt);
    ASSERT_TRUE(by_default.has_value()) << by_default.error();
    EXPECT_GT((*by_default)->period_frames(), 0u);

    // Mono at 44100 Hz, unlike the streams above, so the period is also shown not to depend on
    // stereo at 48000 Hz.
    for (const SampleFormat format :
         {SampleFormat::I8, SampleFormat::U8, SampleFormat::I16, SampleFormat::U16,
          SampleFormat::I32, SampleFormat::U32, SampleFormat::F32, SampleFormat::F64}) {
        const auto stream = build_output_stream(
            Device{"sink"}, 44100, 1, format, 32u, [](DeviceBuffer&) {}, [](StreamFault) {});
        ASSERT_TRUE(stream.has_value()) << static_cast<int>(format) << ": " << stream.error();
        EXPECT_EQ((*stream)->period_frames(), 32u);
    }
    // Sixty-four-bit integers have no ALSA sample format.
    for (const SampleFormat format : {SampleFormat::I64, SampleFormat::U64}) {
        const auto stream = build_output_stream(
            Device{"sink"}, 48000, 2, format, 64u, [](DeviceBuffer&) {}, [](StreamFault) {});
        ASSERT_FALSE(stream.has_value());
        EXPECT_EQ(stream.error(), "the sample format is not supported by the device");
    }

    // libasound's own texts: no device grants a period of no frames.
    testing::internal::CaptureStderr();
    // Zero frames are passed straight through here; in the worker a request of 0 has already
    // become the default size.
    const auto empty = build("sink", 0u);
    const auto missing = build("gone", 64u);
    testing::internal::GetCapturedStderr();
    // The messages are checked after the capture has ended, so a failed ASSERT cannot leave stderr
    // redirected.
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error(), "Invalid argument");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory");
}

// A playing stream hands its callback one period at a time, each with the device's delay: the
// renderer uses the delay to place what it renders against what is heard.
TEST(OutputStream, EachBlockIsOnePeriodWithTheDeviceDelay) {
    use_alsa_config("play", null_sink("sink"));
    // Atomics, because the callback writes them while the test thread polls.
    std::atomic<int> blocks{0};
    std::atomic<bool> every_delay{true};
    std::atomic<std::size_t> samples{0};
    auto stream = build_output_stream(
        Device{"sink"}, 48000, 2, SampleFormat::F32, 64u,
        [&](DeviceBuffer& b) {
            samples = b.samples;
            // A missing delay and a negative one both count as failure, and one bad block is
            // enough: the flag is never set back.
            if (!b.delay || b.delay->count() < 0)
                every_delay = false;
            // Counted last, so a block the test has seen counted has already stored its size and
            // delay result.
            ++blocks;
        },
        [](StreamFault) {});
    ASSERT_TRUE(stream.has_value()) << stream.error();
    ASSERT_TRUE((*stream)->play().has_value());
    // Waits at most 500 times 2 ms, about a second, so a stream that never plays fails the test
    // instead of hanging it.
    for (int i = 0; i < 500 && blocks.load() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Closes the stream before the results are read, while the variables its callback refers to
    // still exist.
    stream->reset();
    EXPECT_GE(blocks.load(), 4);
    // One period of 64 frames with 2 channels makes 128 samples: the buffer counts samples, not
    // frames.
    EXPECT_EQ(samples.load(), 128u);
    EXPECT_TRUE(every_delay.load());
}

// A sink that writes into a pipe (a file plugin on a FIFO, as a recorder or a command reads it)
// whose reader goes away: the write that fails raises no SIGPIPE, which would end the whole
// process, but ends the stream with a fault, and the stream closes. Run in a child with the
// signal's default handling, so that a SIGPIPE shows as the child's death.
TEST(OutputStream, ASinkWhoseReaderHasGoneRaisesNoSigpipe) {
    // Lies in the process's scratch folder, so it is removed together with the configurations at
    // exit.
    const auto fifo = device_testing::scratch_dir() / "reader-gone.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The file plugin copies the raw samples into the FIFO and passes the playback on to the null
    // sink.
    use_alsa_config("reader-gone", "pcm.quiet { type null }\n"
                                   "pcm.sink { type file; slave.pcm quiet; file \"" +
                                       fifo.string() + "\"; format raw }\n");
    // The child leaves through _exit on every path, so it never runs the exit handler it
    // inherited, which would delete the scratch folder the parent still uses. The codes 90 to 95
    // tell which step failed.
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        // Opened before the sink, so that a reader exists when the sink opens the FIFO for
        // writing. O_NONBLOCK lets this open return although there is no writer yet.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (reader < 0)
            ::_exit(90);
        std::atomic<int> blocks{0};
        // Holds the fault's value plus one, so that 0 can mean that none was reported.
        std::atomic<int> fault{0};
        auto stream = build_output_stream(
            Device{"sink"}, 48000, 2, SampleFormat::F32, 64u,
            [&](DeviceBuffer& b) {
                std::fill_n(static_cast<float*>(b.data), b.samples, 0.25f);
                ++blocks;
            },
            [&](StreamFault f) { fault = static_cast<int>(f) + 1; });
        if (!stream || !(*stream)->play())
            ::_exit(91);
        // Waits up to 2000 times 2 ms, about four seconds, for the given number of blocks, and
        // says whether they came.
        const auto wait_for = [&](int count) {
            for (int i = 0; i < 2000 && blocks.load() < count; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return blocks.load() >= count;
        };
        // Eight blocks of 64 frames, 2 channels and 4 bytes a sample are 4096 bytes, so the pipe
        // should have something to read before its reader goes.
        if (!wait_for(8))
            ::_exit(92);
        char bytes[4096];
        // Proves that the sink really writes to this pipe. Without it, closing the reader might
        // disturb nothing and the test would pass for the wrong reason.
        if (::read(reader, bytes, sizeof bytes) <= 0)
            ::_exit(93); // the sink wrote into the pipe
        ::close(reader);
        // The failed write ends the stream with a fault its owner reports.
        for (int i = 0; i < 2000 && fault.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The fault has to be the general one, not the loss of the device; the worker's error
        // callback turns these into different messages.
        if (fault.load() != static_cast<int>(StreamFault::Other) + 1)
            ::_exit(94);
        stream->reset();
        // A SIGPIPE held back by a signal mask does not kill the child but stays pending, and
        // would strike once unblocked. So none may be left after the stream has closed.
        sigset_t pending;
        if (::sigpending(&pending) != 0 || sigismember(&pending, SIGPIPE) == 1)
            ::_exit(95);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Checked before the exit code, which has a meaning only if the child ended by itself.
    ASSERT_FALSE(WIFSIGNALED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ProbePcmType, ClassifiesFromTheDefinition) {
    // Covers a hardware PCM, plugs over hardware and over null, a plug that names its slave by
    // reference, and a type that merely begins with "hw" and must not count as hardware.
    use_alsa_config("classify", "pcm.hwdev { type hw; card 0 }\n"
                                "pcm.plughw { type plug; slave.pcm { type hw; card 0 } }\n"
                                "pcm.plugnull { type plug; slave.pcm { type null } }\n"
                                "pcm.plugref { type plug; slave.pcm \"hwdev\" }\n"
                                "pcm.sink { type null }\n"
                                "pcm.Hwtype { type \"hwx\" }\n");
    struct Case {
        // A std::string and not a C string, because one case has a NUL inside: its 7 characters
        // are hwdev, the NUL and x. Cut at the NUL it would name a real hardware PCM, and the test
        // expects it to be turned down.
        std::string name;
        bool hardware;
    };
    const Case cases[] = {
        {"hwdev", true},
        {"plughw", true},
        {"plugnull", false},
        {"sink", false},
        {"Hwtype", false},
        {"missing", false},
        {"HWDEV", false},
        {std::string("hwdev\0x", 7), false},
        // A slave named by reference is not looked through.
        {"plugref", false},
    };
    // One capture around the whole loop: unknown names and odd types must be classified without a
    // word on stderr.
    testing::internal::CaptureStderr();
    for (const Case& c : cases)
        EXPECT_EQ(probe_pcm_type(c.name), c.hardware) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
} // namespace device

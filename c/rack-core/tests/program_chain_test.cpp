/*
 * Resolves program references into playable chains and then plays the factory programs to check
 * limits, delay, allocation and recovery from bad samples. A lookup has three outcomes: an error,
 * success without a rack, or success with a chain. The sound tests make a fixed input, run it in
 * blocks through a new chain and compare the result with a bound or with an undisturbed run of the
 * same program. Chains carry state from block to block, so a comparison needs a separate chain for
 * each run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "rack/bass/preset/factory.hpp"
#include "rack/bass/program_chain.hpp"
#include "test_support/alloc_counter.hpp"

namespace {

using rack::ProgramFamily;

TEST(ProgramChain, RatesAndNamesOutsideTheirRangesAreInvalidPrograms) {
    // Rates from 16000 to 192000 are accepted, both ends included. An id that is empty, 129 bytes
    // long or holds a control character is refused, and U+0085 is one even though it takes two
    // bytes in UTF-8. Its literal is split in two because a hex escape takes in all hex digits
    // that follow, and the D of DI would become part of it.
    const struct {
        const char* name;
        rack::PatchSource patch;
        std::uint32_t rate;
        bool ok;
    } cases[] = {
        {"15999 Hz", rack::DirectPatch{}, 15999, false},
        {"16000 Hz", rack::DirectPatch{}, 16000, true},
        {"192000 Hz", rack::DirectPatch{}, 192000, true},
        {"192001 Hz", rack::DirectPatch{}, 192001, false},
        {"empty id", rack::FactoryPatch{""}, 48000, false},
        {"129-byte id", rack::FactoryPatch{std::string(129, 'a')}, 48000, false},
        {"tab in id", rack::FactoryPatch{"Studio\tDI"}, 48000, false},
        {"U+0085 in id",
         rack::FactoryPatch{"Studio\xC2\x85"
                            "DI"},
         48000, false},
        {"user key at 15999 Hz", rack::UserPatch{}, 15999, false},
    };
    for (const auto& c : cases) {
        const auto chain = rack::prepare_program_chain(ProgramFamily::Bass, c.patch, c.rate);
        // Fatal on purpose: reading the error of a chain that was in fact built would not be
        // valid.
        ASSERT_EQ(chain.has_value(), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(chain.error(), "Invalid program") << c.name;
        }
    }
}

TEST(ProgramChain, ReferencesWithoutARack) {
    const struct {
        const char* name;
        ProgramFamily family;
        rack::PatchSource patch;
    } cases[] = {
        {"direct, bass", ProgramFamily::Bass, rack::DirectPatch{}},
        {"direct, guitar", ProgramFamily::Guitar, rack::DirectPatch{}},
        {"direct, keys", ProgramFamily::Keys, rack::DirectPatch{}},
        {"a bass program for the keys", ProgramFamily::Keys, rack::FactoryPatch{"Studio DI"}},
        {"a bass program for the guitar", ProgramFamily::Guitar, rack::FactoryPatch{"Studio DI"}},
        {"not one of the 44", ProgramFamily::Bass, rack::FactoryPatch{"No such program"}},
        {"case differs", ProgramFamily::Bass, rack::FactoryPatch{"studio di"}},
    };
    for (const auto& c : cases) {
        const auto chain = rack::prepare_program_chain(c.family, c.patch, 48000);
        // Two layers are checked in turn: the outer value says the reference was well formed, the
        // empty inner one that no rack belongs to it. An unknown name or another family is
        // therefore not an error at this level.
        ASSERT_TRUE(chain.has_value()) << c.name;
        EXPECT_FALSE(chain->has_value()) << c.name;
    }
}

TEST(ProgramChain, BuildingFromBytesOrAnUnknownId) {
    // Given an id and no bytes, an unknown name is an error, unlike in `prepare_program_chain`,
    // where it gives success without a rack.
    EXPECT_EQ(rack::build_program_chain(ProgramFamily::Bass, "Nope", std::nullopt, 48000).error(),
              "Unknown rack");
    const auto broken = rack::build_program_chain(ProgramFamily::Bass, {}, "{", 48000);
    ASSERT_FALSE(broken.has_value());
    // The text before the position comes from the JSON parser, so only the part with the line and
    // column is looked for.
    EXPECT_NE(broken.error().message().find(" at line 1, column "), std::string::npos)
        << broken.error().message();
    EXPECT_NE(broken.error().get<rack::PresetReadError>(), nullptr) << "the reader's error, kept";
    const auto unknown = rack::build_program_chain(
        ProgramFamily::Bass, {},
        R"({"schemaVersion":1,"name":"P","modules":{"fuzzbox":{"enabled":true,"controls":{}}},)"
        R"("master":{"level_db":0,"limiter":true}})",
        48000);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().message(), "unknown rack module `fuzzbox`");
    EXPECT_NE(unknown.error().get<rack::RackError>(), nullptr) << "the conversion's error, kept";
    // Outside the bass family nothing is read at all.
    const auto keys = rack::build_program_chain(ProgramFamily::Keys, "Nope", "{", 48000);
    ASSERT_TRUE(keys.has_value());
    EXPECT_FALSE(keys->has_value());
}

TEST(ProgramList, FactoryProgramsOfEachFamily) {
    const auto bass = rack::list_factory_programs(ProgramFamily::Bass);
    ASSERT_EQ(bass.size(), 44u);
    EXPECT_EQ(bass.front(),
              (rack::InstrumentProgram{"Studio DI", rack::FactoryPatch{"Studio DI"}}));
    EXPECT_EQ(bass[30].name, "Chorus Fretless");
    EXPECT_EQ(bass.back().name, "Fretless Horizon");
    // The display name doubles as the id inside the patch, so renaming a program also changes what
    // it is looked up by.
    for (const auto& program : bass)
        EXPECT_EQ(program.patch, rack::PatchSource{rack::FactoryPatch{program.name}});
    EXPECT_TRUE(rack::list_factory_programs(ProgramFamily::Guitar).empty());
    EXPECT_TRUE(rack::list_factory_programs(ProgramFamily::Keys).empty());
}

/// One second of a plucked bass line: a few notes with decaying harmonics, as a rack meets it
/// after the instrument's gain.
std::vector<float> bass_fixture(std::uint32_t rate) {
    std::vector<float> out(rate);
    constexpr float notes[] = {41.2f, 55.0f, 61.7f, 82.4f};
    // Four notes share the second, each a quarter of it long.
    const std::size_t note_length = rate / 4;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const float f = notes[(i / note_length) % 4];
        // Time starts again at each note, so every note begins at phase 0 with its full envelope.
        const float t = static_cast<float>(i % note_length) / static_cast<float>(rate);
        const float phase = 6.2831853f * f * t;
        // Over a quarter second the envelope falls to exp(-1), about 0.37. The factor 1.6 and the
        // added harmonics push the peaks above 1, so the guard has real work to do.
        out[i] = 1.6f * std::exp(-4.0f * t) *
                 (std::sin(phase) + 0.5f * std::sin(2.0f * phase) + 0.25f * std::sin(3.0f * phase));
    }
    return out;
}

TEST(ProgramChain, EveryFactoryProgramPlaysSafely) {
    for (const std::uint32_t rate : {44100u, 48000u}) {
        const std::vector<float> input = bass_fixture(rate);
        for (const std::string_view name : rack::factory_program_names()) {
            auto chain = rack::prepare_program_chain(ProgramFamily::Bass,
                                                     rack::FactoryPatch{std::string(name)}, rate);
            ASSERT_TRUE(chain.has_value()) << name << ": " << chain.error().message();
            ASSERT_TRUE(chain->has_value()) << name;
            // Three steps down: the expected result, the optional inside it, and the pointer to
            // the chain.
            rack::PreparedChain& prepared = ***chain;
            std::vector<float> l = input, r = input;
            std::size_t allocations = 0;
            for (std::size_t at = 0; at < l.size(); at += 256) {
                // The last block may be short: at 48000 Hz 187 full blocks leave 128 frames, at
                // 44100 Hz 172 leave 68.
                const std::size_t n = std::min<std::size_t>(256, l.size() - at);
                // Counting starts anew for each block, so building the chain and the buffers stays
                // out of the sum.
                allocations += test_support::count_allocations([&] {
                    rack::process_prepared_chain(prepared, std::span(l).subspan(at, n),
                                                 std::span(r).subspan(at, n));
                });
            }
            EXPECT_EQ(allocations, 0u) << name << " at " << rate;
            float peak = 0.0f;
            for (std::size_t i = 0; i < l.size(); ++i) {
                ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << name << " " << i;
                peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
            }
            // 0.95 is the guard's default ceiling as a plain factor. The lower bound below it
            // keeps a silent chain from passing.
            EXPECT_LE(peak, 0.95f) << name << " at " << rate;
            EXPECT_GT(peak, 0.0f) << name << " at " << rate;
        }
    }
}

TEST(ProgramChain, TheStudioDiProgramForTheBass) {
    const auto chain =
        rack::prepare_program_chain(ProgramFamily::Bass, rack::FactoryPatch{"Studio DI"}, 48000);
    ASSERT_TRUE(chain.has_value()) << chain.error().message();
    ASSERT_TRUE(chain->has_value());
    EXPECT_EQ((**chain)->sample_rate, 48000.0f);
    const auto at_limits = {16000u, 192000u};
    for (const std::uint32_t rate : at_limits) {
        const auto edge =
            rack::prepare_program_chain(ProgramFamily::Bass, rack::FactoryPatch{"Studio DI"}, rate);
        ASSERT_TRUE(edge.has_value() && edge->has_value()) << rate;
    }
}

} // namespace

namespace {

/// Deterministic white noise in ±amplitude.
std::vector<float> noise(std::size_t n, float amplitude) {
    std::vector<float> out(n);
    // A fixed seed gives the same noise on every run, so the measured delays are repeatable.
    std::uint32_t seed = 7;
    for (float& x : out) {
        // The unsigned product wraps modulo 2^32, which is well defined and part of how the
        // generator works.
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly. Divided by 2^23 they span 0 to just under 2, and
        // subtracting 1 gives -1 up to just under 1.
        x = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return out;
}

/// Processes the whole input in blocks of `block` frames, as a stream would.
void play(rack::PreparedChain& chain, std::vector<float>& left, std::vector<float>& right,
          std::size_t block = 256) {
    // The buffers are overwritten with the output. Both need the same length, since `right` is cut
    // at positions taken from `left`, and `block` must be above 0 or the loop would not advance.
    for (std::size_t at = 0; at < left.size(); at += block) {
        const std::size_t n = std::min(block, left.size() - at);
        rack::process_prepared_chain(chain, std::span(left).subspan(at, n),
                                     std::span(right).subspan(at, n));
    }
}

TEST(ProgramChain, EveryProgramReportsTheDelayItMeasures) {
    // The lag at which the output correlates best with a noise input. Above the reported
    // latency lies only the group delay of the tone filters and the cabinet (a few frames,
    // which no host compensates); a delay the chain does not report shows as 42 or 384 more.
    constexpr std::uint32_t rate = 48000;
    constexpr long most_filter_delay = 10;
    const std::vector<float> input = noise(rate / 2, 0.25f);
    for (const std::string_view name : rack::factory_program_names()) {
        for (const auto mode : {fx::PeakGuardMode::live, fx::PeakGuardMode::true_peak}) {
            auto state = rack::factory_program_state(name);
            ASSERT_TRUE(state) << name;
            // Overrides the program's own guard mode, so each program is measured with and without
            // the look-ahead of 384 frames.
            state->master.guard.mode = mode;
            auto chain = rack::new_prepared_chain(rate, *state);
            ASSERT_TRUE(chain) << name;
            const std::uint32_t reported = rack::prepared_chain_latency(*chain);
            std::vector<float> l = input, r = input;
            play(*chain, l, r);
            long best = 0;
            // Any real sum beats -1, so lag 0 is accepted as the first candidate.
            double best_sum = -1.0;
            // The range reaches past the longest delay expected, 42 + 384 + 10 = 436 frames.
            for (long lag = 0; lag < 500; ++lag) {
                double sum = 0.0;
                // Skips the first eighth of a second, while filters and dynamics are still
                // settling, and stops where the lagged index would leave the buffer.
                for (std::size_t i = rate / 8; i + static_cast<std::size_t>(lag) < l.size(); ++i)
                    sum += static_cast<double>(input[i]) * (l[i + static_cast<std::size_t>(lag)] +
                                                            r[i + static_cast<std::size_t>(lag)]);
                // The magnitude counts, because a program that flips the polarity has its best
                // match at a large negative sum.
                if (std::fabs(sum) > best_sum) {
                    best_sum = std::fabs(sum);
                    best = lag;
                }
            }
            const bool true_peak = mode == fx::PeakGuardMode::true_peak;
            // An output that matches earlier than reported would make a host compensate too much,
            // so the lower bound has no allowance.
            EXPECT_GE(best, static_cast<long>(reported))
                << name << (true_peak ? ", true peak" : "");
            EXPECT_LE(best, static_cast<long>(reported) + most_filter_delay)
                << name << (true_peak ? ", true peak" : "");
        }
    }
}

TEST(ProgramChain, EveryProgramSoundsAgainWithinASecondOfAnOddSample) {
    // One sample in the middle of playing: the quarter second that ends one second later must
    // sound as it does without it (within 6 dB: a reverb or echo may still carry the spike).
    constexpr std::uint32_t rate = 48000;
    const std::vector<float> one = bass_fixture(rate);
    std::vector<float> input = one;
    // The line goes on with its own beginning, giving 60256 frames, enough for a measuring window
    // that ends at frame 60123.
    input.insert(input.end(), one.begin(), one.begin() + rate / 4 + 256);
    // Frame 12123, a little way into the second note. The window then runs from 48123 to 60123.
    const std::size_t spike = rate / 4 + 123;
    const std::size_t from = spike + 3 * rate / 4;
    const std::size_t to = spike + rate;
    const auto rms = [&](const std::vector<float>& x) {
        double sum = 0.0;
        for (std::size_t i = from; i < to; ++i)
            sum += static_cast<double>(x[i]) * x[i];
        return std::sqrt(sum / static_cast<double>(to - from));
    };
    // One value for each kind of trouble: the largest finite float, a huge ordinary one, NaN and
    // infinity. The first two are held to a limit on input, the last two become 0.
    const float odd[] = {std::numeric_limits<float>::max(), 1e30f,
                         std::numeric_limits<float>::quiet_NaN(),
                         -std::numeric_limits<float>::infinity()};
    for (const std::string_view name : rack::factory_program_names()) {
        const auto state = rack::factory_program_state(name);
        ASSERT_TRUE(state) << name;
        auto reference = rack::new_prepared_chain(rate, *state);
        ASSERT_TRUE(reference) << name;
        std::vector<float> rl = input, rr = input;
        play(*reference, rl, rr);
        const double expected = rms(rl);
        // The bounds below are ratios to this level, so a nearly silent reference would make them
        // meaningless.
        ASSERT_GT(expected, 0.01) << name;
        for (const float value : odd) {
            // Each value gets a new chain, so what is measured is the trace of a single spike.
            auto chain = rack::new_prepared_chain(rate, *state);
            ASSERT_TRUE(chain) << name;
            std::vector<float> l = input, r = input;
            l[spike] = value;
            r[spike] = value;
            play(*chain, l, r);
            // Checked from the spike itself, not just in the window: a non-finite value must not
            // appear even for a moment.
            for (std::size_t i = spike; i < to; ++i)
                ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << name << " " << value;
            EXPECT_GE(rms(l), 0.5 * expected) << name << " after " << value;
            EXPECT_LE(rms(l), 2.0 * expected) << name << " after " << value;
        }
    }
}

TEST(ProgramChain, EveryProgramComesBackToItsUndisturbedSoundAfterAHugeSample) {
    // One huge sample in a bass line that never falls silent (a note every quarter second, each
    // decaying to a third): afterwards each program must sound as it does without it, within
    // -40 dB in every 50 ms window from one second after the sample (four seconds for an echo
    // or a reverb, whose tails carry the sample that long). A tracker that keeps the sample's
    // trace, or a phase it slipped, shows as a window that never comes back.
    constexpr std::uint32_t rate = 48000;
    const std::vector<float> one = bass_fixture(rate);
    std::vector<float> line;
    for (int second = 0; second < 5; ++second)
        line.insert(line.end(), one.begin(), one.end());
    const std::size_t spike = rate / 2 + 123;
    const std::size_t window = rate / 20;
    std::vector<float> rl, rr;
    for (const std::string_view name : rack::factory_program_names()) {
        const auto state = rack::factory_program_state(name);
        ASSERT_TRUE(state) << name;
        // A delay or reverb counts only when it is chained and switched on; otherwise the stricter
        // limit of one second applies.
        const bool tails = std::ranges::any_of(state->chain.active(), [&](rack::ModuleKey key) {
            return (key == rack::ModuleKey::Delay || key == rack::ModuleKey::Reverb) &&
                   state->module(key).enabled;
        });
        // The spike sits at frame 24123, so comparison starts at 72123, or at 216123 for a program
        // with tails.
        const std::size_t back = spike + (tails ? 4 : 1) * rate;
        // A second and a half of windows once it is back.
        const std::vector<float> input(
            line.begin(),
            line.begin() + static_cast<std::ptrdiff_t>(std::min(line.size(), back + 3 * rate / 2)));
        auto reference = rack::new_prepared_chain(rate, *state);
        ASSERT_TRUE(reference) << name;
        rl = input;
        rr = input;
        play(*reference, rl, rr);
        // The largest float is cut to 1e6 on input, while 1000 passes the input limit unchanged,
        // so a bounded and an unbounded spike are both tried.
        for (const float huge : {std::numeric_limits<float>::max(), 1000.0f}) {
            auto chain = rack::new_prepared_chain(rate, *state);
            ASSERT_TRUE(chain) << name;
            std::vector<float> l = input, r = input;
            l[spike] = huge;
            r[spike] = huge;
            play(*chain, l, r);
            std::size_t at = back;
            // With tails the five-second line ends before the full second and a half is reached;
            // 23877 frames remain, which still makes nine windows of 2400.
            for (; at + window <= l.size(); at += window) {
                double error = 0.0, level = 0.0;
                for (std::size_t i = at; i < at + window; ++i) {
                    // Errors and levels of both channels are added together, so a fault on one
                    // side is weighed against the energy of both.
                    error += std::pow(l[i] - rl[i], 2.0f) + std::pow(r[i] - rr[i], 2.0f);
                    level += std::pow(rl[i], 2.0f) + std::pow(rr[i], 2.0f);
                }
                // 1e-4 in energy is -40 dB. Written as a negated comparison so that a NaN error,
                // for which every comparison is false, also counts as off.
                if (!(error <= level * 1e-4))
                    break;
            }
            // Without a break `at` ends where no full window is left, which makes this true. After
            // a break it still points at the window that failed, and the message gives its
            // distance from the spike in seconds.
            EXPECT_GT(at + window, l.size()) << name << " after " << huge << ": still off at "
                                             << static_cast<double>(at - spike) / rate << " s";
        }
    }
}

} // namespace

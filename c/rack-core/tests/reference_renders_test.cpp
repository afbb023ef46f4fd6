// Reference renders of the bass amp rack. A later build must make the same sound from the same
// rack settings: a user's presets and the factory programs must not change under them. Every
// module is rendered alone in the prepared chain over one fixed stereo signal (silence, a noise
// burst, a bass note, an impulse, a quiet stretch, then a loud slapped note) with each control
// at its minimum and maximum (each option of a choice), at a few middles, at every supported
// sample rate, switched off, and with a control moved between blocks of several sizes; then the
// master section and its peak guard, and every factory program through the program chain. Each
// case keeps a digest of its integer results (latency, the clip light, error texts) and a small
// vector of features of its output (the sum of |x| over eight equal segments of each channel,
// the peaks and the meters); a changed coefficient, comparison or branch moves them, a last-bit
// difference does not.
//
// After an intended change of the sound, regenerate reference_renders_table.inc with
//   OSTINEL_PRINT_REFERENCE=1 ./rack_core_tests --gtest_filter='RackReferenceRenders*'
// and paste the printed rows (in test order) over the table.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "rack/bass/chain/prepared.hpp"
#include "rack/bass/preset/factory.hpp"
#include "rack/bass/program_chain.hpp"
#include "test_support/digest.hpp"
#include "test_support/render_table.hpp"

namespace {

using rack::ModuleKey;

constexpr std::size_t segment_count = 8;
// Sum of |x| per segment for left then right, both peaks, eight meter readings.
constexpr std::size_t feature_count = 2 * segment_count + 10;
using Features = std::array<double, feature_count>;

using ReferenceRow = test_support::RenderRow<feature_count>;

#include "reference_renders_table.inc"

using test_support::Digest;

/// Uniform noise in [−0.5, 0.5), one fixed sequence.
struct Noise {
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
    float next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<float>(static_cast<double>(state >> 40) / 16777216.0 - 0.5);
    }
};

// The rates the product runs at, and the lowest rate a chain is built at.
constexpr std::array<std::uint32_t, 5> product_rates = {44100, 48000, 88200, 96000, 192000};

struct Signal {
    std::vector<float> left;
    std::vector<float> right;
};

/// Where the parts of the signal lie, in sixteenths of the render: [begin, end).
struct SignalLayout {
    std::size_t noise_begin = 1, noise_end = 4;
    std::size_t sine_begin = 4, sine_end = 9;
    std::size_t impulse = 9;
    std::size_t quiet_begin = 10, quiet_end = 12;
    std::size_t note_begin = 12;
};
constexpr SignalLayout even_layout{};
// The quiet stretch first, for the gate and the expander, whose detectors would take long to
// fall after loud input.
constexpr SignalLayout gated_layout{7, 9, 9, 11, 11, 1, 7, 12};

/// The fixed input: silence, a noise burst, a bass note with a sharp partial, an impulse, a
/// quiet stretch near the gate's threshold, then a loud decaying low note past full scale for
/// the limiter and the guard.
Signal make_signal(std::size_t frames, std::uint32_t rate, const SignalLayout& layout) {
    Signal s{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
    Noise noise;
    const double fs = rate;
    const std::size_t sixteenth = frames / 16;
    const auto within = [&](std::size_t i, std::size_t begin, std::size_t end) {
        return i >= begin * sixteenth && i < end * sixteenth;
    };
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / fs;
        const float n1 = noise.next();
        const float n2 = noise.next();
        if (within(i, layout.noise_begin, layout.noise_end)) {
            s.left[i] = 0.9f * n1;
            s.right[i] = 0.6f * n2;
        } else if (within(i, layout.sine_begin, layout.sine_end)) {
            const double phase = 2.0 * std::numbers::pi * 110.0 * t;
            const double partial = 0.2 * std::sin(2.0 * std::numbers::pi * 2500.0 * t);
            s.left[i] = static_cast<float>(0.6 * std::sin(phase) + partial);
            s.right[i] = static_cast<float>(0.45 * std::sin(phase + 0.4) + partial);
        } else if (i == layout.impulse * sixteenth) {
            s.left[i] = 1.0f;
            s.right[i] = -0.8f;
        } else if (within(i, layout.quiet_begin, layout.quiet_end)) {
            s.left[i] = 0.004f * n1;
            s.right[i] = 0.003f * n2;
        } else if (i >= layout.note_begin * sixteenth) {
            const double since = static_cast<double>(i - layout.note_begin * sixteenth) / fs;
            const double envelope = 1.4 * std::exp(-since * 10.0);
            const double phase = 2.0 * std::numbers::pi * 82.4 * since;
            s.left[i] = static_cast<float>(envelope * std::sin(phase) + 0.04 * n1);
            s.right[i] = static_cast<float>(envelope * std::sin(phase + 0.25) + 0.04 * n2);
        }
    }
    return s;
}

/// A control moved between blocks from one value to another over the render.
struct Automation {
    ModuleKey key = ModuleKey::Gate;
    std::string_view control;
    float from = 0.0f;
    float to = 0.0f;
};

struct RenderCase {
    std::string name;
    rack::RackState state;
    std::uint32_t rate = 48000;
    std::size_t frames = 1024;
    std::vector<std::size_t> blocks; // cycled; empty renders in one call
    std::optional<Automation> automation;
    bool reset_halfway = false;
    // A factory program through the program chain instead of the state.
    std::optional<std::string> program;
    // A fresh chain instead of the one kept for the rate, which takes the state as the
    // interface's edits do and is reset.
    bool fresh = false;
    SignalLayout layout = even_layout;
};

RenderCase make_case(std::string name, const rack::RackState& state, std::uint32_t rate) {
    RenderCase c;
    c.name = std::move(name);
    c.state = state;
    c.rate = rate;
    return c;
}

using Rendered = test_support::Rendered<feature_count>;

/// One chain per rate, shared by the cases that do not ask for a fresh one: building all
/// sixteen modules costs far more than a render.
rack::PreparedChain* kept_chain(std::uint32_t rate) {
    static std::map<std::uint32_t, std::unique_ptr<rack::PreparedChain>> chains;
    auto& chain = chains[rate];
    if (!chain) {
        auto built = rack::new_prepared_chain(rate, rack::default_rack_state());
        if (!built) {
            return nullptr;
        }
        chain = std::make_unique<rack::PreparedChain>(std::move(*built));
    }
    return chain.get();
}

Rendered render(const RenderCase& c) {
    Digest digest;
    Rendered out;
    std::unique_ptr<rack::PreparedChain> own;
    rack::PreparedChain* chain = nullptr;
    if (!c.fresh && !c.program) {
        chain = kept_chain(c.rate);
        if (chain != nullptr) {
            rack::apply_rack_state(*chain, c.state);
            rack::reset_prepared_chain(*chain);
        }
    } else if (c.program) {
        auto built = rack::prepare_program_chain(rack::ProgramFamily::Bass,
                                                 rack::FactoryPatch{*c.program}, c.rate);
        if (!built) {
            digest.add_text(built.error().message());
        } else if (!built->has_value()) {
            digest.add_text(std::string_view("no chain"));
        } else {
            own = std::move(**built);
        }
    } else {
        auto built = rack::new_prepared_chain(c.rate, c.state);
        if (!built) {
            digest.add_text(built.error().message());
        } else {
            own = std::make_unique<rack::PreparedChain>(std::move(*built));
        }
    }
    chain = chain != nullptr ? chain : own.get();
    if (chain == nullptr) {
        out.digest = digest.value;
        return out;
    }
    digest.add(rack::prepared_chain_latency(*chain));
    digest.add(chain->order_length);
    digest.add(chain->stereo_path);
    Signal signal = make_signal(c.frames, c.rate, c.layout);
    rack::RackState state = c.state;
    std::size_t position = 0;
    std::size_t block = 0;
    std::size_t next_edit = 0;
    while (position < c.frames) {
        const std::size_t size = c.blocks.empty() ? c.frames : c.blocks[block % c.blocks.size()];
        const std::size_t length = std::min(c.frames - position, size);
        ++block;
        // The interface's edits arrive between blocks, at most one every 128 frames.
        if (c.automation && position >= next_edit) {
            const float at = static_cast<float>(position) / static_cast<float>(c.frames);
            digest.add(
                state.set(c.automation->key, c.automation->control,
                          c.automation->from + (c.automation->to - c.automation->from) * at));
            rack::apply_rack_state(*chain, state);
            next_edit = position + 128;
        }
        if (c.reset_halfway && position <= c.frames / 2 && position + length > c.frames / 2) {
            rack::reset_prepared_chain(*chain);
        }
        rack::process_prepared_chain(*chain, std::span(signal.left).subspan(position, length),
                                     std::span(signal.right).subspan(position, length));
        position += length;
    }
    const std::size_t segment = c.frames / segment_count;
    for (std::size_t i = 0; i < c.frames; ++i) {
        const std::size_t s = std::min(i / segment, segment_count - 1);
        out.features[s] += std::fabs(signal.left[i]);
        out.features[segment_count + s] += std::fabs(signal.right[i]);
        out.features[2 * segment_count] =
            std::max(out.features[2 * segment_count], double{std::fabs(signal.left[i])});
        out.features[2 * segment_count + 1] =
            std::max(out.features[2 * segment_count + 1], double{std::fabs(signal.right[i])});
    }
    const rack::RackMeterReading m = rack::read_rack_meters(*chain->meters);
    const std::array<float, 8> meters = {m.input_db,
                                         m.output_db,
                                         m.peak_db,
                                         m.gain_reduction_db,
                                         m.comp_gain_reduction_db,
                                         m.octave_readings.first,
                                         m.octave_readings.second,
                                         m.envelope_readings.first + m.envelope_readings.second};
    for (std::size_t i = 0; i < meters.size(); ++i) {
        out.features[2 * segment_count + 2 + i] = meters[i];
    }
    digest.add(m.clipping);
    out.digest = digest.value;
    return out;
}

const test_support::RenderTable<feature_count>& reference_table() {
    static const test_support::RenderTable<feature_count> table{reference_rows};
    return table;
}

/// Renders every case of one group and compares each with its stored row; rows of the group
/// that no case produced are stale and fail too.
void check_group(std::string_view group, const std::vector<RenderCase>& cases) {
    const auto& table = reference_table();
    EXPECT_EQ(table.rows_of(group), cases.size())
        << group << ": the table's rows and the sweep disagree";
    std::string printed;
    for (const RenderCase& c : cases)
        table.check(c.name, render(c), printed);
    table.print_group(group, printed);
}

/// The default state with only this module chained and switched on, the master as default.
rack::RackState alone(ModuleKey key, bool enabled = true) {
    rack::RackState state = rack::default_rack_state();
    const std::array<ModuleKey, 1> keys = {key};
    state.chain = rack::chain_from_keys(keys);
    for (std::size_t i = 0; i < rack::module_count; ++i) {
        state.modules[i].enabled = false;
    }
    state.module(key).enabled = enabled;
    return state;
}

// Block patterns: single frames, a prime size, common host sizes, an uneven host, and one call
// longer than the chain's own block.
const std::vector<std::vector<std::size_t>> block_patterns = {
    {1}, {7}, {64}, {512}, {5, 123, 1, 300, 77, 64, 2, 180}, {3000},
};
constexpr std::array<std::string_view, 6> block_pattern_names = {"1",   "7",      "64",
                                                                 "512", "uneven", "3000"};

/// Frames per render: the slow modules (the octave's pitch lock, the reverbs' and the delay's
/// tails) get longer ones.
std::size_t frames_for(ModuleKey key) {
    switch (key) {
    case ModuleKey::Octave:
    case ModuleKey::Gate:
    case ModuleKey::Expander:
    case ModuleKey::Delay:
    case ModuleKey::Reverb:
        return 4096;
    case ModuleKey::AcousticRoom:
        return 2048;
    default:
        return 1536;
    }
}

/// The module alone, with the settings that let a short render hear its controls: the delay's
/// shortest time, so that its repeats fall inside the render.
rack::RackState module_base(ModuleKey key) {
    rack::RackState state = alone(key);
    if (key == ModuleKey::Delay) {
        (void)state.set(key, "time", 40.0f);
    }
    return state;
}

std::vector<RenderCase> module_cases(ModuleKey key) {
    const rack::ModuleDescriptor& module = rack::module_descriptor(key);
    const std::string group = std::string(module.id) + "/";
    const rack::RackState base = module_base(key);
    std::vector<RenderCase> cases;
    for (const std::uint32_t rate : product_rates) {
        cases.push_back(make_case(group + "default@" + std::to_string(rate), base, rate));
    }
    // A chain built for the state must sound as the kept chain that took it.
    cases.push_back(make_case(group + "default fresh@48000", base, 48000));
    cases.back().fresh = true;
    cases.push_back(make_case(group + "default@8000", base, 8000));
    rack::RackState off = base;
    off.module(key).enabled = false;
    cases.push_back(make_case(group + "switched off@48000", off, 48000));
    std::size_t rotation = static_cast<std::size_t>(key);
    const auto next_rate = [&] { return product_rates[rotation++ % product_rates.size()]; };
    // The modules with two engines are swept on each: most controls belong to one of them.
    std::vector<std::pair<std::string, rack::RackState>> engines = {{"", base}};
    if (rack::find_control(module, "engine")) {
        rack::RackState studio = base;
        (void)studio.set(key, "engine", 1.0f);
        engines.emplace_back("studio ", studio);
    }
    for (const auto& [engine, engine_base] : engines) {
        for (const rack::ControlDescriptor& control : module.controls) {
            std::vector<std::pair<std::string, float>> values;
            if (const auto* choice = std::get_if<rack::ChoiceControl>(&control.kind)) {
                for (std::size_t option = 0; option < choice->options.size(); ++option) {
                    values.emplace_back(std::string(choice->options[option]),
                                        static_cast<float>(option));
                }
            } else {
                const auto& range = std::get<rack::ContinuousControl>(control.kind);
                values.emplace_back("min", range.min);
                values.emplace_back("max", range.max);
            }
            for (const auto& [label, value] : values) {
                rack::RackState state = engine_base;
                EXPECT_TRUE(state.set(key, control.id, value));
                const std::uint32_t rate = next_rate();
                cases.push_back(make_case(group + engine + std::string(control.id) + " " + label +
                                              "@" + std::to_string(rate),
                                          state, rate));
            }
        }
        for (const float t : {0.2f, 0.5f, 0.8f}) {
            rack::RackState state = engine_base;
            for (const rack::ControlDescriptor& control : module.controls) {
                float value = 0.0f;
                if (control.id == "engine") {
                    continue;
                }
                if (const auto* choice = std::get_if<rack::ChoiceControl>(&control.kind)) {
                    value = std::floor(t * static_cast<float>(choice->options.size()));
                } else {
                    const auto& range = std::get<rack::ContinuousControl>(control.kind);
                    value = range.min + (range.max - range.min) * t;
                }
                (void)state.set(key, control.id, value);
            }
            const std::uint32_t rate = next_rate();
            cases.push_back(make_case(group + engine + "middle " + std::to_string(t).substr(0, 3) +
                                          "@" + std::to_string(rate),
                                      state, rate));
        }
    }
    // The first continuous control glides between blocks.
    const auto automated =
        std::find_if(module.controls.begin(), module.controls.end(), [](const auto& control) {
            return std::holds_alternative<rack::ContinuousControl>(control.kind);
        });
    if (automated != module.controls.end()) {
        const auto& range = std::get<rack::ContinuousControl>(automated->kind);
        for (std::size_t b = 0; b < block_patterns.size(); ++b) {
            const std::uint32_t rate = product_rates[b % product_rates.size()];
            RenderCase c = make_case(group + "blocks " + std::string(block_pattern_names[b]) +
                                         " moving " + std::string(automated->id),
                                     base, rate);
            c.blocks = block_patterns[b];
            c.automation = Automation{key, automated->id, range.min, range.max};
            c.reset_halfway = b == 3;
            cases.push_back(std::move(c));
        }
    }
    for (RenderCase& c : cases) {
        c.frames = frames_for(key);
        c.layout =
            key == ModuleKey::Gate || key == ModuleKey::Expander ? gated_layout : even_layout;
    }
    return cases;
}

class RackReferenceRenders : public testing::TestWithParam<std::uint8_t> {};

TEST_P(RackReferenceRenders, EveryModuleSoundsAsBefore) {
    const auto key = static_cast<ModuleKey>(GetParam());
    check_group(rack::module_descriptor(key).id, module_cases(key));
}

std::string module_test_name(const testing::TestParamInfo<std::uint8_t>& key) {
    std::string name(rack::module_descriptor(static_cast<ModuleKey>(key.param)).id);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Modules, RackReferenceRenders,
                         testing::Range<std::uint8_t>(0, rack::module_count), module_test_name);

// The master level, the limiter switch and every setting of the output peak guard, behind the
// default chain.
TEST(RackReferenceRenders, MasterSectionSoundsAsBefore) {
    std::vector<RenderCase> cases;
    const rack::RackState base = rack::default_rack_state();
    std::size_t rotation = 0;
    const auto add = [&](std::string name, const rack::RackState& state) {
        const std::uint32_t rate = product_rates[rotation++ % product_rates.size()];
        cases.push_back(
            make_case("master/" + std::move(name) + "@" + std::to_string(rate), state, rate));
    };
    add("default", base);
    rack::RackState s = base;
    s.master.level_db = -24.0f;
    add("level -24", s);
    s.master.level_db = 12.0f;
    add("level 12", s);
    s.master.limiter = false;
    add("level 12 guard off", s);
    for (const fx::PeakGuardMode mode : {fx::PeakGuardMode::live, fx::PeakGuardMode::true_peak}) {
        const std::string m = mode == fx::PeakGuardMode::live ? "live " : "true peak ";
        s = base;
        s.master.level_db = 9.0f;
        s.master.guard.mode = mode;
        add(m + "default", s);
        for (const auto& [field, label, low, high] :
             {std::tuple{&fx::PeakGuardSettings::ceiling_db, "ceiling", -18.0f, 0.0f},
              std::tuple{&fx::PeakGuardSettings::release_ms, "release", 5.0f, 1000.0f},
              std::tuple{&fx::PeakGuardSettings::hold_ms, "hold", 0.0f, 100.0f},
              std::tuple{&fx::PeakGuardSettings::adaptive_percent, "adaptive", 0.0f, 100.0f}}) {
            for (const float value : {low, (low + high) / 2.0f, high}) {
                rack::RackState g = s;
                g.master.guard.*field = value;
                char text[32];
                std::snprintf(text, sizeof text, " %g", static_cast<double>(value));
                add(m + label + text, g);
            }
        }
    }
    // Every module chained and on at once, in the default order and reversed.
    s = base;
    for (std::size_t i = 0; i < rack::module_count; ++i) {
        (void)rack::insert_rack_module(s, static_cast<ModuleKey>(i));
    }
    add("every module", s);
    std::array<ModuleKey, rack::module_count> reversed{};
    for (std::size_t i = 0; i < rack::module_count; ++i) {
        reversed[i] = s.chain.keys[rack::module_count - 1 - i];
    }
    s.chain = rack::chain_from_keys(reversed);
    add("every module reversed", s);
    for (RenderCase& c : cases) {
        c.frames = 1024;
    }
    check_group("master", cases);
}

// Every factory program through the program chain, and the rates and names it refuses.
TEST(RackReferenceRenders, FactoryProgramsSoundAsBefore) {
    std::vector<RenderCase> cases;
    std::size_t rotation = 0;
    const auto add = [&](std::string name, std::string program, std::uint32_t rate) {
        RenderCase c = make_case("programs/" + std::move(name) + "@" + std::to_string(rate),
                                 rack::RackState{}, rate);
        c.program = std::move(program);
        c.frames = 1024;
        cases.push_back(std::move(c));
    };
    // The programs' states on the kept chains; two, the errors and the edges of the rates
    // through the program chain itself.
    for (const std::string_view name : rack::factory_program_names()) {
        const std::uint32_t rate = product_rates[rotation++ % 5];
        RenderCase c =
            make_case("programs/" + std::string(name) + "@" + std::to_string(rate),
                      rack::factory_program_state(name).value_or(rack::RackState{}), rate);
        c.frames = 1024;
        cases.push_back(std::move(c));
    }
    const std::string first(rack::factory_program_names()[0]);
    const std::string second(rack::factory_program_names()[1]);
    add(first + " through the program chain", first, 48000);
    add("unknown", "No such program", 48000);
    add("empty name", "", 48000);
    add("rate below the programs' range", first, 15999);
    add("rate above the programs' range", first, 192001);
    add("lowest rate", second, 16000);
    add("highest rate", second, 192000);
    check_group("programs", cases);
}

} // namespace

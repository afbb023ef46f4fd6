// Reference renders of the effect graph. A later build must make the same sound from the same
// graph and settings: a user's effect chains and presets must not change under them. Every node
// kind and sub-kind is rendered through the graph runtime over one fixed stereo signal (silence,
// a noise burst, a sine, an impulse, then a loud low note), with each parameter at its minimum
// and maximum, at a few middles, at every supported sample rate and its limits, with parameters
// automated between blocks of several sizes, and in a few multi-node graphs whose paths need
// latency alignment. Each case keeps a digest of its integer results (latency, error texts,
// accepted parameter changes) and a small vector of features of its output (the sum of |x|
// over eight equal segments of each channel, the peaks, the node's meter); a changed
// coefficient, comparison or branch moves them, a last-bit difference does not.
//
// After an intended change of the sound, regenerate reference_renders_table.inc with
//   OSTINEL_PRINT_REFERENCE=1 ./fx_core_tests --gtest_filter='EffectReferenceRenders*'
// and paste the printed rows (between the markers, in test order) over the table.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <map>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fx/cabinet/response.hpp"
#include "fx/graph/compile.hpp"
#include "fx/graph/descriptors.hpp"
#include "fx/graph/process.hpp"
#include "graph_support.hpp"
#include "test_support/digest.hpp"
#include "test_support/render_table.hpp"

namespace {

using fx::EffectNodeKind;

constexpr std::size_t segment_count = 8;
// Sum of |x| per segment for left then right, both peaks, two meter readings.
constexpr std::size_t feature_count = 2 * segment_count + 4;
using Features = std::array<double, feature_count>;

using ReferenceRow = test_support::RenderRow<feature_count>;

#include "reference_renders_table.inc"

using test_support::Digest;

constexpr std::array<std::string_view, fx::effect_node_kind_count> kind_names = {
    "Input",           "Balance",        "Gain",
    "EqBand",          "Echo",           "PlateReverb",
    "StereoImage",     "StereoBus",      "Compressor",
    "Drive",           "Chorus",         "Phaser",
    "StereoDelay",     "Room",           "DeEsser",
    "TransientShaper", "Tremolo",        "AutoPan",
    "Flanger",         "Saturation",     "StereoChorus",
    "Limiter",         "DynamicEq",      "Multiband",
    "Expander",        "RotarySpeaker",  "StereoPhaser",
    "AcousticRoom",    "PatternDelay",   "HarmonicDrive",
    "Resonance",       "Octave",         "StereoDetune",
    "HarmonicTremolo", "EnvelopeFilter",
};

std::string_view kind_name(EffectNodeKind kind) {
    return kind_names[static_cast<std::size_t>(kind)];
}

// The rates the product runs at, then the limits the graph accepts.
constexpr std::array<float, 5> product_rates = {44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f};
constexpr std::array<float, 2> limit_rates = {8000.0f, 384000.0f};

std::string rate_text(float rate) {
    return std::to_string(static_cast<long>(rate));
}

/// The fixed input: silence, a noise burst, a sine pair in quadrature, an impulse, silence,
/// quiet noise near the gates' thresholds, then a loud low note with a little noise that decays, so
/// that the dynamics kinds see both quiet and over-full levels. Frequencies are in hertz, so every
/// rate hears the same signal.
struct Signal {
    std::vector<float> left;
    std::vector<float> right;
};

/// Where the parts of the signal lie, in sixteenths of the render: [begin, end).
struct SignalLayout {
    std::size_t noise_begin = 1, noise_end = 5;
    std::size_t sine_begin = 5, sine_end = 9;
    std::size_t impulse = 9;
    std::size_t quiet_begin = 10, quiet_end = 12;
    std::size_t note_begin = 12;
};
constexpr SignalLayout even_layout{};
// Long notes for the pitch tracker, which needs a steady period over its whole window.
constexpr SignalLayout pitched_layout{1, 3, 3, 9, 9, 10, 11, 11};
// The quiet stretch first, for the expander, whose detector would take long to fall after
// loud input.
constexpr SignalLayout gated_layout{6, 8, 8, 10, 10, 1, 6, 12};

Signal make_signal(std::size_t frames, float rate, const SignalLayout& layout) {
    Signal s{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
    graph_test::Noise noise;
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
            s.left[i] = 1.6f * n1;
            s.right[i] = 1.1f * n2;
        } else if (within(i, layout.sine_begin, layout.sine_end)) {
            // A bass note with one sharp partial for the resonance and sibilance detectors.
            const double phase = 2.0 * std::numbers::pi * 110.0 * t;
            const double partial = 0.25 * std::sin(2.0 * std::numbers::pi * 2500.0 * t);
            s.left[i] = static_cast<float>(0.7 * std::sin(phase) + partial);
            s.right[i] = static_cast<float>(0.5 * std::cos(phase) + partial);
        } else if (i == layout.impulse * sixteenth) {
            s.left[i] = 1.0f;
            s.right[i] = -0.8f;
        } else if (within(i, layout.quiet_begin, layout.quiet_end)) {
            s.left[i] = 0.008f * n1;
            s.right[i] = 0.004f * n2;
        } else if (i >= layout.note_begin * sixteenth) {
            const double since = static_cast<double>(i - layout.note_begin * sixteenth) / fs;
            const double envelope = 1.5 * std::exp(-since * 12.0);
            const double phase = 2.0 * std::numbers::pi * 82.4 * since;
            s.left[i] = static_cast<float>(envelope * std::sin(phase) + 0.05 * n1);
            s.right[i] = static_cast<float>(envelope * std::sin(phase + 0.3) + 0.05 * n2);
        }
    }
    return s;
}

/// A parameter moved between blocks from one value to another over the render.
struct Automation {
    fx::ParameterRole role = 0;
    double from = 0.0;
    double to = 0.0;
};

struct RenderCase {
    std::string name;
    fx::EffectGraphDocument document;
    float rate = 48000.0f;
    std::size_t frames = 1024;
    std::vector<std::size_t> blocks; // cycled; empty renders in one block
    std::optional<Automation> automation;
    std::size_t reset_at = 0; // frame before which the graph is reset; 0 for none
    bool restore_initial = false;
    double tempo = 120.0;
    SignalLayout layout = even_layout;
    // Parameters set on a graph compiled once from the document (shared by the cases with the
    // same document and rate) and settled by a reset: the path a user's edits take.
    std::map<fx::ParameterRole, double> edits;
};

RenderCase make_case(std::string name, fx::EffectGraphDocument document, float rate) {
    RenderCase c;
    c.name = std::move(name);
    c.document = std::move(document);
    c.rate = rate;
    return c;
}

using Rendered = test_support::Rendered<feature_count>;

/// The meters the interface reads from the node kinds that have them, or (0, 0).
std::pair<double, double> read_meters(const fx::CompiledEffectGraph& graph, Digest& digest) {
    const EffectNodeKind kind =
        graph.nodes.size() > 1 ? graph.nodes[1].kind : EffectNodeKind::Input;
    if (kind == EffectNodeKind::Octave) {
        return fx::read_octave_meter(graph);
    }
    if (kind == EffectNodeKind::EnvelopeFilter) {
        return fx::read_envelope_filter_meter(graph);
    }
    if (kind == EffectNodeKind::Expander) {
        const auto m = fx::read_expander_meter(graph, 1);
        digest.add(m.has_value());
        return m.value_or(std::pair{0.0, 0.0});
    }
    if (kind == EffectNodeKind::DynamicEq) {
        const auto m = fx::read_dynamic_eq_meter(graph, 1);
        digest.add(m.has_value());
        return {m.value_or(0.0f), 0.0};
    }
    return {0.0, 0.0};
}

using GraphCache = std::map<std::pair<std::string, float>, fx::CompiledEffectGraph>;

Rendered render(const RenderCase& c, GraphCache& cache) {
    Digest digest;
    Rendered out;
    std::expected<fx::CompiledEffectGraph, fx::EffectGraphError> own =
        std::unexpected(fx::EffectGraphError::invalid(""));
    fx::CompiledEffectGraph* shared = nullptr;
    if (!c.edits.empty()) {
        const auto key = std::make_pair(c.name.substr(0, c.name.find(' ')), c.rate);
        auto found = cache.find(key);
        if (found == cache.end()) {
            auto graph = fx::compile_effect_graph(c.document, c.rate);
            if (graph) {
                found = cache.emplace(key, std::move(*graph)).first;
            }
        }
        if (found != cache.end()) {
            shared = &found->second;
            fx::reset_effect_graph(*shared, true);
            for (const auto& [role, value] : c.edits) {
                digest.add(fx::set_effect_parameter(*shared, 1, role, value));
            }
            fx::reset_effect_graph(*shared);
        }
    }
    if (shared == nullptr) {
        own = fx::compile_effect_graph(c.document, c.rate);
    }
    fx::CompiledEffectGraph* compiled = shared != nullptr ? shared : own ? &*own : nullptr;
    if (compiled == nullptr) {
        digest.add_text(own.error().debug_text());
        out.digest = digest.value;
        return out;
    }
    fx::CompiledEffectGraph& graph = *compiled;
    graph.tempo = c.tempo;
    digest.add(graph.latency);
    digest.add(graph.nodes.size());
    const Signal in = make_signal(c.frames, c.rate, c.layout);
    const std::size_t segment = c.frames / segment_count;
    std::size_t position = 0;
    std::size_t block = 0;
    // The meters as the interface polls them, every 64 frames, summed.
    double meter_a_total = 0.0;
    double meter_b_total = 0.0;
    while (position < c.frames) {
        const std::size_t size = c.blocks.empty() ? c.frames : c.blocks[block % c.blocks.size()];
        const std::size_t end = std::min(c.frames, position + size);
        ++block;
        if (c.automation) {
            const double at = static_cast<double>(position) / static_cast<double>(c.frames);
            const double value = c.automation->from + (c.automation->to - c.automation->from) * at;
            digest.add(fx::set_effect_parameter(graph, 1, c.automation->role, value));
        }
        for (; position < end; ++position) {
            if (c.reset_at != 0 && position == c.reset_at) {
                fx::reset_effect_graph(graph, c.restore_initial);
            }
            const auto [l, r] =
                fx::process_effect_graph_frame(graph, in.left[position], in.right[position]);
            if (position % 64 == 63) {
                const auto [a, b] = read_meters(graph, digest);
                meter_a_total += a;
                meter_b_total += b;
            }
            const std::size_t s = std::min(position / segment, segment_count - 1);
            out.features[s] += std::fabs(l);
            out.features[segment_count + s] += std::fabs(r);
            out.features[2 * segment_count] =
                std::max(out.features[2 * segment_count], double{std::fabs(l)});
            out.features[2 * segment_count + 1] =
                std::max(out.features[2 * segment_count + 1], double{std::fabs(r)});
        }
    }
    out.features[2 * segment_count + 2] += meter_a_total;
    out.features[2 * segment_count + 3] += meter_b_total;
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
    GraphCache cache;
    std::string printed;
    for (const RenderCase& c : cases)
        table.check(c.name, render(c, cache), printed);
    table.print_group(group, printed);
}

// Delay times that keep the wet signal inside a short render: without them the delays and
// reverbs would answer only with their dry path.
std::optional<double> short_base_value(EffectNodeKind kind, const fx::ParameterDescriptor& d) {
    if (d.unit == "ms" && (d.role == 5 || d.role == 13 || d.role == 31 || d.role == 32)) {
        return std::clamp(d.role == 32 ? 5.5 : 4.0, d.minimum, d.maximum);
    }
    if (d.name == "Base time") {
        return d.minimum;
    }
    // The stereo bus's compressor and the rotary speaker's fast rotors are off by default;
    // switched on, their own controls are heard.
    if (d.name == "Compressor" || d.name == "Rotor speed") {
        return 1.0;
    }
    // The expander's threshold sits at the level of the quiet stretch, so that its knee,
    // hysteresis and timing decide the gain there.
    if (kind == EffectNodeKind::Expander && d.name == "Threshold") {
        return -46.0;
    }
    // A band's frequency and Q are heard only away from 0 dB.
    if (d.name == "Gain" && d.unit == "dB" && d.minimum == -24.0) {
        return 6.0;
    }
    return std::nullopt;
}

fx::EffectGraphDocument node_document(EffectNodeKind kind, std::uint8_t sub_kind,
                                      std::optional<std::uint32_t> datum = std::nullopt) {
    fx::EffectGraphDocument d = graph_test::one_node(kind, sub_kind);
    if (datum) {
        d.nodes[1].datum = *datum;
    }
    const fx::EffectNode& node = d.nodes[1];
    for (const fx::ParameterDescriptor& p :
         fx::describe_node_parameters(kind, node.sub_kind, node.datum)) {
        if (const auto value = short_base_value(kind, p)) {
            d.nodes[1].parameters[p.role] = *value;
        }
    }
    return d;
}

double legal(const fx::ParameterDescriptor& d, double value) {
    return fx::physical_parameter_value(d, value).value_or(d.default_value);
}

/// The parameter whose glide the block cases hear best: the longest smoothing, else the first
/// continuous one, else the first.
const fx::ParameterDescriptor* automated_parameter(const std::vector<fx::ParameterDescriptor>& ps) {
    const fx::ParameterDescriptor* best = nullptr;
    for (const auto& p : ps) {
        if (best == nullptr || p.smoothing_ms > best->smoothing_ms ||
            (best->integer_only && !p.integer_only && p.smoothing_ms == best->smoothing_ms)) {
            best = &p;
        }
    }
    return best;
}

// Block patterns: single frames, a prime size, common host sizes and an uneven host.
const std::vector<std::vector<std::size_t>> block_patterns = {
    {1}, {7}, {64}, {512}, {5, 123, 1, 300, 77, 64, 2, 180},
};
constexpr std::array<std::string_view, 5> block_pattern_names = {"1", "7", "64", "512", "uneven"};

/// The sub-kinds and data a kind is rendered with; the first is the one whose parameters are
/// swept.
struct Variant {
    std::string label;
    std::uint8_t sub_kind = 0;
    std::optional<std::uint32_t> datum;
    bool sweep = false;
};

std::vector<Variant> variants_of(EffectNodeKind kind) {
    const auto capacity = [](float ms) { return std::bit_cast<std::uint32_t>(ms); };
    switch (kind) {
    case EffectNodeKind::EqBand: {
        std::vector<Variant> v;
        for (std::uint8_t shape = 0; shape <= 5; ++shape) {
            v.push_back({"shape" + std::to_string(shape), shape, std::nullopt, shape <= 4});
        }
        return v;
    }
    case EffectNodeKind::Drive: {
        std::vector<Variant> v;
        for (std::uint8_t curve = 0; curve <= 4; ++curve) {
            v.push_back({"curve" + std::to_string(curve), curve, std::nullopt, curve <= 3});
        }
        return v;
    }
    case EffectNodeKind::Expander:
        return {{"lookahead0", 0, std::nullopt, true},
                {"lookahead1", 1, std::nullopt, false},
                {"lookahead2", 2, std::nullopt, false},
                {"lookahead3", 3, std::nullopt, false},
                {"lookahead4", 4, std::nullopt, false}};
    case EffectNodeKind::Phaser:
        return {{"stages4", 0, 4, true},    {"stages2", 0, 2, false}, {"stages7", 0, 7, false},
                {"stages12", 0, 12, false}, {"stages1", 0, 1, false}, {"stages13", 0, 13, false}};
    case EffectNodeKind::Echo:
        return {{"capacity350", 0, capacity(350.0f), true},
                {"capacity1", 0, capacity(1.0f), false},
                {"capacity5000", 0, capacity(5000.0f), false},
                {"capacity0.5", 0, capacity(0.5f), false}};
    default:
        return {{"", 0, std::nullopt, true}};
    }
}

/// Frames per render: long enough for a kind's slowest response (reverb tails, pattern taps,
/// the octave's pitch lock, the resonance analysis frames) within the time the sweep may take.
std::size_t frames_for(EffectNodeKind kind) {
    switch (kind) {
    case EffectNodeKind::Octave:
        return 5120;
    case EffectNodeKind::Resonance:
        return 4096;
    case EffectNodeKind::PlateReverb:
        return 3072;
    case EffectNodeKind::Expander:
        return 2048;
    case EffectNodeKind::Room:
    case EffectNodeKind::PatternDelay:
    case EffectNodeKind::StereoDetune:
        return 1536;
    case EffectNodeKind::AcousticRoom:
        return 1280;
    case EffectNodeKind::RotarySpeaker:
        return 1024;
    case EffectNodeKind::HarmonicDrive:
        return 384;
    default:
        return 768;
    }
}

/// The rates the parameter sweep rotates through: every product rate, except for the kinds
/// whose long responses only fit a render at the lower rates.
std::span<const float> sweep_rates(EffectNodeKind kind) {
    return frames_for(kind) > 1024 ? std::span<const float>(product_rates).first(2)
                                   : std::span<const float>(product_rates);
}

std::vector<RenderCase> kind_cases(EffectNodeKind kind) {
    std::vector<RenderCase> cases;
    const std::string group = std::string(kind_name(kind)) + "/";
    std::size_t rotation = static_cast<std::size_t>(kind);
    const std::span<const float> rates = sweep_rates(kind);
    for (const Variant& v : variants_of(kind)) {
        const std::string label = v.label.empty() ? "" : v.label + " ";
        const fx::EffectGraphDocument base = node_document(kind, v.sub_kind, v.datum);
        const std::vector<fx::ParameterDescriptor> params =
            fx::describe_node_parameters(kind, v.sub_kind, base.nodes[1].datum);
        if (!v.sweep) {
            cases.push_back(make_case(group + label + "default@48000", base, 48000.0f));
            continue;
        }
        for (const float rate : product_rates) {
            cases.push_back(make_case(group + label + "default@" + rate_text(rate), base, rate));
        }
        for (const float rate : limit_rates) {
            cases.push_back(make_case(group + label + "default@" + rate_text(rate), base, rate));
        }
        // The pattern delay's eight taps share their code: each kind of tap control is swept
        // on all taps at once.
        std::vector<std::vector<const fx::ParameterDescriptor*>> sweeps;
        std::map<std::string_view, std::size_t> tap_sweeps;
        for (const fx::ParameterDescriptor& p : params) {
            const bool tap =
                p.name.size() > 2 && p.name[1] == ' ' && p.name[0] >= 'A' && p.name[0] <= 'H';
            if (!tap) {
                sweeps.push_back({&p});
                continue;
            }
            const auto [at, added] = tap_sweeps.emplace(p.name.substr(2), sweeps.size());
            if (added) {
                sweeps.emplace_back();
            }
            sweeps[at->second].push_back(&p);
        }
        for (const auto& sweep : sweeps) {
            const std::string swept = sweep.size() == 1
                                          ? std::string(sweep[0]->name)
                                          : "taps " + std::string(sweep[0]->name.substr(2));
            // A whole-number control with few values (a curve, a mode, a division) is heard at
            // every value, others at their two ends. The minimum comes from the document, the
            // other values as edits of a compiled graph.
            const fx::ParameterDescriptor& first = *sweep[0];
            std::vector<double> steps = {0.0, 1.0};
            if (first.integer_only && first.maximum - first.minimum <= 8.0) {
                steps.clear();
                for (double step = first.minimum; step <= first.maximum; step += 1.0) {
                    steps.push_back((step - first.minimum) / (first.maximum - first.minimum));
                }
            }
            for (std::size_t at = 0; at < steps.size(); ++at) {
                const bool minimum = at == 0;
                const bool maximum = at + 1 == steps.size();
                const std::string which =
                    minimum   ? "min "
                    : maximum ? "max "
                              : std::to_string(static_cast<int>(
                                    first.minimum + steps[at] * (first.maximum - first.minimum))) +
                                    " ";
                const float rate = rates[rotation++ % rates.size()];
                RenderCase c =
                    make_case(group + label + which + swept + "@" + rate_text(rate), base, rate);
                for (const fx::ParameterDescriptor* p : sweep) {
                    const double value =
                        minimum   ? p->minimum
                        : maximum ? p->maximum
                                  : std::round(p->minimum + steps[at] * (p->maximum - p->minimum));
                    if (minimum) {
                        c.document.nodes[1].parameters[p->role] = value;
                    } else {
                        c.edits[p->role] = value;
                    }
                }
                cases.push_back(std::move(c));
            }
        }
        for (const double t : {0.2, 0.5, 0.8}) {
            fx::EffectGraphDocument d = base;
            for (const fx::ParameterDescriptor& p : params) {
                if (!short_base_value(kind, p)) {
                    d.nodes[1].parameters[p.role] =
                        legal(p, p.minimum + (p.maximum - p.minimum) * t);
                }
            }
            const float rate = product_rates[rotation++ % product_rates.size()];
            cases.push_back(make_case(group + label + "middle " + std::to_string(t).substr(0, 3) +
                                          "@" + rate_text(rate),
                                      d, rate));
        }
        if (const fx::ParameterDescriptor* a = automated_parameter(params)) {
            for (std::size_t b = 0; b < block_patterns.size(); ++b) {
                RenderCase c =
                    make_case(group + label + "blocks " + std::string(block_pattern_names[b]) +
                                  " automating " + std::string(a->name),
                              base, product_rates[b]);
                c.blocks = block_patterns[b];
                c.automation = Automation{a->role, a->minimum, a->maximum};
                // Two of them reset halfway, once back to the compiled values; two play at
                // other tempos for the kinds that follow the beat.
                c.reset_at = b >= 3 ? c.frames / 2 : 0;
                c.restore_initial = b == 4;
                c.tempo = b == 1 ? 93.0 : b == 2 ? 174.0 : 120.0;
                cases.push_back(std::move(c));
            }
        }
    }
    for (RenderCase& c : cases) {
        c.frames = frames_for(kind);
        c.layout = kind == EffectNodeKind::Octave     ? pitched_layout
                   : kind == EffectNodeKind::Expander ? gated_layout
                                                      : even_layout;
        c.reset_at = c.reset_at == 0 ? 0 : c.frames / 2;
    }
    return cases;
}

class EffectReferenceRenders : public testing::TestWithParam<std::uint8_t> {};

TEST_P(EffectReferenceRenders, EveryKindSoundsAsBefore) {
    const auto kind = static_cast<EffectNodeKind>(GetParam());
    check_group(kind_name(kind), kind_cases(kind));
}

std::string kind_test_name(const testing::TestParamInfo<std::uint8_t>& kind) {
    return std::string(kind_names[kind.param]);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EffectReferenceRenders, testing::Range<std::uint8_t>(1, 35),
                         kind_test_name);

fx::EffectGraphDocument graph_of(std::initializer_list<fx::EffectNode> nodes,
                                 fx::EffectNodeId output) {
    fx::EffectGraphDocument d = fx::new_effect_graph_document();
    d.version = graph_test::newest_version;
    d.nodes.insert(d.nodes.end(), nodes.begin(), nodes.end());
    d.output = output;
    return d;
}

fx::EffectNode with(fx::EffectNode n,
                    std::initializer_list<std::pair<fx::ParameterRole, double>> ps,
                    std::uint32_t datum = 0) {
    for (const auto& [role, value] : ps) {
        n.parameters[role] = value;
    }
    n.datum = datum == 0 ? n.datum : datum;
    return n;
}

// Graphs of several nodes: paths of different latency meeting at one node (aligned through
// the input rings), repeated and negative connections, and the built-in processors in series.
std::vector<RenderCase> mixed_graph_cases() {
    using graph_test::node;
    using K = EffectNodeKind;
    std::vector<RenderCase> cases;
    const auto add = [&](std::string name, fx::EffectGraphDocument d, float rate) {
        cases.push_back(
            make_case("Graphs/" + std::move(name) + "@" + rate_text(rate), std::move(d), rate));
    };
    const auto lookahead_beside_dry =
        graph_of({node(1, K::Expander, {{0, 1.0}}, 2), node(2, K::Gain, {{0, 1.0}}),
                  node(3, K::StereoBus, {{1, 1.0}, {2, -0.7}})},
                 3);
    const auto limiter_and_saturation =
        graph_of({node(1, K::Limiter, {{0, 1.0}}), node(2, K::Saturation, {{0, 1.0}}),
                  node(3, K::Gain, {{1, 0.6}, {2, 0.6}, {0, 0.3}})},
                 3);
    const auto serial_built_ins =
        graph_of({with(node(1, K::Balance, {{0, 1.0}}), {{1, 0.4}}),
                  with(node(2, K::EqBand, {{1, 1.0}}, 1), {{2, 300.0}, {3, -6.0}}),
                  with(node(3, K::Compressor, {{2, 1.0}}), {{16, -30.0}}),
                  with(node(4, K::Drive, {{3, 1.0}}, 2), {{24, 12.0}}),
                  node(5, K::Chorus, {{4, 1.0}}), with(node(6, K::Phaser, {{5, 1.0}}), {}, 6),
                  with(node(7, K::StereoImage, {{6, 1.0}}), {{14, 1.6}})},
                 7);
    const auto parallel_space =
        graph_of({with(graph_test::echo_node(1, 200.0f), {{5, 6.0}}),
                  with(node(2, K::PlateReverb, {{0, 1.0}}), {{13, 2.0}}),
                  node(3, K::Gain, {{1, 1.5}, {2, -0.5}, {0, 1.0}, {0, 0.5}})},
                 3);
    const auto lookahead_into_limiter = graph_of(
        {node(1, K::Expander, {{0, 1.0}}, 3), node(2, K::Limiter, {{1, 1.0}, {0, 0.5}})}, 2);
    for (const float rate : {44100.0f, 96000.0f, 192000.0f}) {
        add("lookahead beside dry", lookahead_beside_dry, rate);
        add("limiter and saturation", limiter_and_saturation, rate);
        add("serial built-ins", serial_built_ins, rate);
        add("parallel space", parallel_space, rate);
        add("lookahead into limiter", lookahead_into_limiter, rate);
    }
    for (RenderCase& c : cases) {
        c.frames = 1024;
    }
    RenderCase uneven = make_case("Graphs/serial built-ins blocks uneven automating balance",
                                  serial_built_ins, 48000.0f);
    uneven.frames = 1024;
    uneven.blocks = block_patterns.back();
    uneven.automation = Automation{1, -1.0, 1.0};
    uneven.reset_at = 700;
    cases.push_back(std::move(uneven));
    return cases;
}

// Documents and rates the graph refuses: each case's digest holds the error's text.
std::vector<RenderCase> refused_cases() {
    using graph_test::node;
    using K = EffectNodeKind;
    std::vector<RenderCase> cases;
    const auto add = [&](std::string name, fx::EffectGraphDocument d, float rate = 48000.0f) {
        RenderCase c = make_case("Refused/" + std::move(name), std::move(d), rate);
        c.frames = 16;
        cases.push_back(std::move(c));
    };
    const fx::EffectGraphDocument gain = graph_test::one_node(K::Gain);
    add("rate below the limit", gain, 7999.0f);
    add("rate above the limit", gain, 384001.0f);
    add("rate not a number", gain, std::nanf(""));
    add("rate zero", gain, 0.0f);
    auto d = gain;
    d.version = 4;
    add("version 4", d);
    d.version = 19;
    add("version 19", d);
    d = graph_test::one_node(K::EnvelopeFilter);
    d.version = 16;
    add("kind newer than the document", d);
    d = graph_test::one_node(K::StereoImage);
    d.version = 17;
    d.nodes[1].parameters[212] = 0.0;
    add("role newer than the document", d);
    d = gain;
    d.nodes[1].parameters[0] = std::nextafter(4.0, 5.0);
    add("value past the maximum", d);
    d = graph_test::one_node(K::Chorus);
    d.nodes[1].parameters[28] = 2.5;
    add("whole number with a fraction", d);
    d = gain;
    d.nodes[1].parameters[250] = 0.0;
    add("role of another kind", d);
    d = gain;
    d.nodes.push_back(node(1, K::Gain, {{0, 1.0}}));
    add("duplicate identity", d);
    d = graph_of({node(1, K::Gain, {{2, 1.0}}), node(2, K::Gain, {{1, 1.0}})}, 2);
    add("cycle", d);
    d = gain;
    d.output = 9;
    add("unknown output", d);
    d = graph_of({node(1, K::Gain, {{5, 1.0}})}, 1);
    add("unknown source", d);
    d = graph_of({node(1, K::Gain, {{0, 4.5}})}, 1);
    add("gain past four", d);
    d = gain;
    d.nodes[0].inputs.push_back({1.0, 1});
    add("input with a connection", d);
    d = graph_of({node(1, K::Gain, {{0, 1.0}}), node(2, K::Gain, {{0, 1.0}})}, 2);
    d.nodes[1].kind = K::Input;
    d.nodes[1].inputs.clear();
    add("two inputs", d);
    return cases;
}

TEST(EffectReferenceRenders, MixedGraphsSoundAsBefore) {
    check_group("Graphs", mixed_graph_cases());
}

TEST(EffectReferenceRenders, RefusalsAreUnchanged) {
    check_group("Refused", refused_cases());
}

// The cabinet responses the rack convolves with, every model at every rate: features of the
// response (the sum of |h| over sixteen equal segments, the peak, the sum) and its length.
TEST(EffectReferenceRenders, CabinetResponsesAreUnchanged) {
    const auto& table = reference_table();
    std::string printed;
    for (fx::CabinetModel model = 0; model <= fx::cabinet_model_count; ++model) {
        for (const float rate : {8000.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
            const std::string name =
                "Cabinet/model " + std::to_string(model) + "@" + rate_text(rate);
            Digest digest;
            Rendered r;
            const auto response =
                fx::build_cabinet_response(model, static_cast<std::uint32_t>(rate));
            if (!response) {
                digest.add_text(response.error());
            } else {
                const std::vector<float>& h = response->responses.at(0);
                digest.add(h.size());
                digest.add(response->responses.size());
                digest.add(response->sample_rate);
                const std::size_t segment = std::max<std::size_t>(h.size() / 16, 1);
                for (std::size_t i = 0; i < h.size(); ++i) {
                    r.features[std::min<std::size_t>(i / segment, 15)] += std::fabs(h[i]);
                    r.features[16] = std::max(r.features[16], double{std::fabs(h[i])});
                    r.features[17] += h[i];
                }
            }
            r.digest = digest.value;
            table.check(name, r, printed, "differs");
        }
    }
    table.print_group("Cabinet", printed);
}

} // namespace

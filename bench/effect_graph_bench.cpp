// Compiled effect graphs on one core: a twelve-node graph of built-in and studio nodes, and
// the six single-effect graphs the bass amp rack holds. Throughput is reported as frames per
// second and as seconds of 48 kHz audio per CPU second, so figures compare across machines.

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "fx/graph/compile.hpp"
#include "fx/graph/process.hpp"
#include "fx/graph/single.hpp"

namespace {

constexpr float sample_rate = 48000.0f;
constexpr std::size_t block = 512;

// The library divides rate counters by the elapsed time. If 48,000 frames take 0.01 CPU seconds,
// the counters show 4,800,000 frames per second and 100 seconds of audio per CPU second.
void report(benchmark::State& state, double frames_per_iteration) {
    const double frames = frames_per_iteration * static_cast<double>(state.iterations());
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(frames / sample_rate, benchmark::Counter::kIsRate);
}

// Each channel sums two sines with amplitudes 0.4 and 0.1, so samples stay within plus or minus
// 0.5. The channels use different frequencies, which gives stereo effects a real difference to
// work on, and every run gets the same block.
std::pair<std::vector<float>, std::vector<float>> test_signal() {
    std::vector<float> left(block);
    std::vector<float> right(block);
    for (std::size_t i = 0; i < block; ++i) {
        const double t = static_cast<double>(i);
        left[i] = static_cast<float>(0.4 * std::sin(0.031 * t) + 0.1 * std::sin(0.7 * t));
        right[i] = static_cast<float>(0.4 * std::sin(0.027 * t + 0.3) + 0.1 * std::sin(0.9 * t));
    }
    return {left, right};
}

// The id must be set before connecting, since the node is moved into the call and only the
// connected result is returned.
fx::EffectNode node(fx::EffectNodeId id, fx::EffectNodeKind kind, fx::EffectNodeId source) {
    fx::EffectNode n;
    n.id = id;
    n.kind = kind;
    return fx::connect_effect_node(std::move(n), source, 1.0);
}

// Input → EqBand → Compressor → Drive → Saturation → Chorus → Echo → StereoChorus →
// PlateReverb → Limiter → Expander (lookahead 1) → DynamicEq → StereoImage → output.
fx::EffectGraphDocument twelve_node_graph() {
    using K = fx::EffectNodeKind;
    const std::array<K, 12> kinds{K::EqBand,  K::Compressor, K::Drive,        K::Saturation,
                                  K::Chorus,  K::Echo,       K::StereoChorus, K::PlateReverb,
                                  K::Limiter, K::Expander,   K::DynamicEq,    K::StereoImage};
    fx::EffectGraphDocument d = fx::new_effect_graph_document();
    d.version = 18;
    // Ids start at 1 because source 0 stands for the graph's input. Node 1 is therefore an EqBand
    // reading the input, node 2 a Compressor reading node 1, and so on, each node fed by the one
    // before it.
    for (fx::EffectNodeId id = 1; id <= kinds.size(); ++id) {
        fx::EffectNode n = node(id, kinds[id - 1], id - 1);
        if (n.kind == K::Echo) {
            fx::set_echo_capacity_ms(n, 1000.0f);
        } else if (n.kind == K::Expander) {
            n.sub_kind = 1;
        }
        d.nodes.push_back(std::move(n));
    }
    // The last node's id, 12, is the output, so the signal passes through the entire chain. Adding
    // a kind to the array extends the chain and moves the output with it.
    d.output = static_cast<fx::EffectNodeId>(kinds.size());
    return d;
}

void BM_TwelveNodeGraph(benchmark::State& state) {
    // Compiled once, outside the timed loop, so the figures cover processing alone. The same graph
    // object then serves every iteration.
    auto graph = fx::compile_effect_graph(twelve_node_graph(), sample_rate);
    if (!graph) {
        state.SkipWithError(graph.error().debug_text().c_str());
        return;
    }
    const auto [left, right] = test_signal();
    for (auto _ : state) {
        for (std::size_t i = 0; i < block; ++i) {
            // Consuming each frame's result keeps the compiler from dropping the work.
            benchmark::DoNotOptimize(fx::process_effect_graph_frame(*graph, left[i], right[i]));
        }
    }
    report(state, static_cast<double>(block));
}
BENCHMARK(BM_TwelveNodeGraph);

// The rack's dynamic EQ, octave, expander, acoustic room and envelope filter graphs frame by
// frame, and its stereo image graph in blocks.
void BM_RackSingleEffectGraphs(benchmark::State& state) {
    using K = fx::EffectNodeKind;
    auto eq = fx::build_single_effect_graph_13(K::DynamicEq, fx::kind_descriptors(K::DynamicEq),
                                               sample_rate);
    auto octave =
        fx::build_single_effect_graph_15(K::Octave, fx::kind_descriptors(K::Octave), sample_rate);
    auto expander = fx::build_single_effect_graph_16(K::Expander, fx::kind_descriptors(K::Expander),
                                                     sample_rate);
    auto room = fx::build_single_effect_graph_18(
        K::AcousticRoom, fx::kind_descriptors(K::AcousticRoom), sample_rate);
    auto filter = fx::build_single_effect_graph_18(
        K::EnvelopeFilter, fx::kind_descriptors(K::EnvelopeFilter), sample_rate);
    auto image = fx::build_stereo_image_graph(sample_rate);
    // Checked together before any result is dereferenced; one failed build skips the whole
    // benchmark.
    if (!eq || !octave || !expander || !room || !filter || !image) {
        state.SkipWithError("valid single-effect DSP graph");
        return;
    }
    // Starts from the values the graph was built with and changes only the first, so the other
    // seven keep their built settings. The update is applied once, before timing begins.
    std::array<float, 8> width = image->values;
    width[0] = 1.4f;
    fx::sync_single_effect_parameters_8(*image, width);
    const auto [left_in, right_in] = test_signal();
    std::vector<float> left(block);
    std::vector<float> right(block);
    // The builders' results are reached through pointers to their common graph type. The array
    // order is the processing order, and the pointers stay valid because the results live until
    // the function returns.
    std::array<fx::CompiledEffectGraph*, 5> graphs{&eq->graph, &octave->graph, &expander->graph,
                                                   &room->graph, &filter->graph};
    for (auto _ : state) {
        for (std::size_t i = 0; i < block; ++i) {
            float l = left_in[i];
            float r = right_in[i];
            // The five graphs run in series: each takes the frame the previous one produced, and a
            // frame passes through all of them before the next frame starts.
            for (fx::CompiledEffectGraph* graph : graphs) {
                std::tie(l, r) = fx::process_effect_graph_frame(*graph, l, r);
            }
            left[i] = l;
            right[i] = r;
        }
        // Runs once the block is full. The loop above refills both buffers from the untouched
        // input signal, so one iteration's output never becomes the next one's input.
        fx::process_stereo_image_block(*image, left, right);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    // An iteration counts as 512 frames although each frame crosses six graphs, so the throughput
    // is that of the whole chain, not of a single effect.
    report(state, static_cast<double>(block));
}
BENCHMARK(BM_RackSingleEffectGraphs);

} // namespace

BENCHMARK_MAIN();

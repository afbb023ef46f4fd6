// Effect graph documents reach validation from presets and rack programs. Builds a document
// from the fuzzer's bytes and checks that validation either refuses it with a known error or
// returns a processing order that really is one; a valid document is then planned at a rate
// from the bytes, and a plan of modest size compiled and run on the remaining bytes as
// samples: every output frame stays finite and within the graph's ±1e6 guard.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

#include "fx/graph/document.hpp"
#include "fx/graph/process.hpp"

namespace {

// A cursor over the fuzzer's input that it does not own; every take advances it, so the order of
// the takes defines the input format.
struct Bytes {
    const std::uint8_t* data;
    std::size_t size;

    // Copies the bytes as they lie in memory, so T must be trivially copyable, and a double or
    // float may come out as NaN or infinity. When input runs short the missing bytes stay zero:
    // with two bytes left, a four-byte take fills its first two and empties the cursor. Later
    // takes return zero.
    template <class T> T take() {
        T value{};
        const std::size_t n = size < sizeof(T) ? size : sizeof(T);
        std::memcpy(&value, data, n);
        data += n;
        size -= n;
        return value;
    }
};

// Aborts so that the fuzzer records the input as a crash; unlike assert, it still works when
// NDEBUG is defined.
void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in{data, size};
    fx::EffectGraphDocument document;
    document.version = in.take<std::uint8_t>() % 21;
    const std::size_t nodes = in.take<std::uint8_t>() % 70;
    // Stops early once the bytes run out, so a short input does not pad the document with all-zero
    // nodes.
    for (std::size_t i = 0; i < nodes && in.size > 0; ++i) {
        fx::EffectNode node;
        node.id = in.take<std::uint8_t>() % 80; // small ids so duplicates and sources meet
        node.kind =
            static_cast<fx::EffectNodeKind>(in.take<std::uint8_t>() % fx::effect_node_kind_count);
        node.sub_kind = in.take<std::uint8_t>() % 6;
        node.datum = in.take<std::uint32_t>();
        const std::size_t parameters = in.take<std::uint8_t>() % 4;
        for (std::size_t p = 0; p < parameters; ++p) {
            // The right side of an assignment is evaluated first, so the double is read before its
            // key byte. A repeated key overwrites the earlier value.
            node.parameters[in.take<std::uint8_t>()] = in.take<double>();
        }
        const std::size_t inputs = in.take<std::uint8_t>() % 8;
        for (std::size_t c = 0; c < inputs; ++c) {
            // Braced initialisers are evaluated left to right, so here the gain is read before the
            // source id.
            node.inputs.push_back({in.take<double>(), in.take<std::uint8_t>() % 80u});
        }
        document.nodes.push_back(std::move(node));
    }
    // Drawn from the same 0..79 range as node ids, so it may name a node or none at all.
    document.output = in.take<std::uint8_t>() % 80;

    const auto result = fx::validate_effect_graph(document);
    // A second run on the unchanged document must give the same verdict, and below the same error
    // or the same order.
    const auto again = fx::validate_effect_graph(document);
    require(result.has_value() == again.has_value());
    if (!result) {
        require(result.error() == again.error());
        require(!result.error().message().empty());
        return 0;
    }
    require(*result == *again);
    const std::size_t count = document.nodes.size();
    require(count >= 1 && count <= fx::maximum_effect_nodes);
    require(result->order.size() == count);
    require(result->sources.size() == count);
    require(result->output < count && document.nodes[result->output].id == document.output);
    // The value count marks a node not yet placed. Since the order has count entries, requiring
    // each to be in range and unplaced proves it a permutation: order {2, 0, 1} gives position {1,
    // 2, 0}.
    std::vector<std::size_t> position(count, count);
    for (std::size_t p = 0; p < count; ++p) {
        require(result->order[p] < count && position[result->order[p]] == count);
        position[result->order[p]] = p;
    }
    std::size_t inputs = 0;
    std::size_t connections = 0;
    std::set<fx::EffectNodeId> ids;
    for (std::size_t i = 0; i < count; ++i) {
        const fx::EffectNode& node = document.nodes[i];
        require(ids.insert(node.id).second);
        require(document.version >= fx::minimum_document_version(node));
        require(result->sources[i].size() == node.inputs.size());
        if (node.kind == fx::EffectNodeKind::Input) {
            ++inputs;
        } else {
            connections += node.inputs.size();
        }
        for (std::size_t c = 0; c < node.inputs.size(); ++c) {
            const fx::ResolvedSource& s = result->sources[i][c];
            require(document.nodes[s.index].id == node.inputs[c].source);
            // A NaN gain fails these comparisons too, so a valid document cannot carry one.
            require(s.gain == node.inputs[c].gain && s.gain >= -4.0 && s.gain <= 4.0);
            // Strictly less, so a node that feeds itself, or any cycle, cannot pass.
            require(position[s.index] < position[i]); // sources come first
        }
    }
    require(inputs == 1);
    require(connections <= fx::maximum_effect_connections);

    // 7999 is the one rate here that must never produce a plan; the checks below rely on it.
    constexpr float rates[] = {48000.0f, 8000.0f, 44100.0f, 7999.0f, 96000.0f};
    const float fs = rates[in.take<std::uint8_t>() % 5];
    const auto plan = fx::plan_effect_graph_storage(document, fs);
    if (!plan) {
        using Kind = fx::EffectGraphError::Kind;
        const Kind kind = plan.error().kind;
        require(kind == Kind::InvalidSampleRate || kind == Kind::TooLarge ||
                kind == Kind::Storage || kind == Kind::Invalid);
        // This holds in one direction only: 7999 must fail with one of these two kinds, but other
        // rates may report them as well.
        require(fs != 7999.0f || kind == Kind::InvalidSampleRate || kind == Kind::Invalid);
        return 0;
    }
    require(fs != 7999.0f);
    require(plan->nodes.size() == count && plan->required.bytes > 0);
    // Big graphs are planned, not built, so that each input stays quick.
    if (plan->required.bytes > (std::uint64_t{8} << 20)) {
        // The limit is 8 * 2^20 = 8388608 bytes, and a plan of exactly that size is still run.
        return 0;
    }
    // Read before the plan is moved into the graph, for comparison afterwards.
    const std::uint64_t latency = plan->latency;
    auto graph = fx::instantiate_effect_graph(std::move(*plan));
    require(graph.has_value());
    require(graph->latency == latency && graph->nodes.size() == count);
    // Uses up to 64 * 8 = 512 bytes; once they run out the remaining frames are silence, which
    // lets any feedback or tail ring on.
    for (int frame = 0; frame < 64; ++frame) {
        const float l = in.take<float>();
        const float r = in.take<float>();
        const auto [out_l, out_r] = fx::process_effect_graph_frame(*graph, l, r);
        require(std::isfinite(out_l) && std::abs(out_l) <= 1e6f);
        require(std::isfinite(out_r) && std::abs(out_r) <= 1e6f);
    }
    // After a reset no node may keep a sample from the frames just run.
    fx::reset_effect_graph(*graph);
    for (const auto& out : graph->outputs) {
        require(out[0] == 0.0f && out[1] == 0.0f);
    }
    return 0;
}

/*
 * Checks an effect graph document and turns it into positions that later stages can index.
 * validate_effect_graph moves from cheap checks to structural ones: document version and node
 * count, then node by node the version needed, identity, settings and parameters, then the output,
 * the connection gains and sources, and last a processing order. The first failure ends the check,
 * so later steps can rely on earlier ones. Connections name nodes by identity while the result
 * refers to positions in document.nodes, so a result fits just the document it was made from.
 */
#include "fx/graph/document.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <unordered_map>

namespace fx {

namespace {

// Indexed by the numeric value of the kind, so inserting a kind in the middle of the enumeration
// would give later kinds the wrong version. Index 8 gives 3, index 23 gives 6 and index 34 gives
// 17.
constexpr std::array<std::uint8_t, effect_node_kind_count> base_versions = {
    1, 1, 1, 1, 1, 1, 2, 2, 3, 2, 2, 2,                                          // 0..11
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, // 12..34
};

bool version_supported(std::uint32_t version) {
    // Version 4 falls in the gap and is refused. Version 18 lies above every base version; the
    // StereoImage roles 210 to 215 and 3 are what call for it.
    return (version >= 1 && version <= 3) || (version >= 5 && version <= 18);
}

// The version a role needs on kinds whose later roles arrived with newer documents.
std::uint32_t role_requirement(EffectNodeKind kind, ParameterRole role, std::uint32_t base) {
    switch (kind) {
    case EffectNodeKind::Echo:
        return (role == 14 || role == 34 || role == 35 || role == 61) ? 5 : 1;
    case EffectNodeKind::PlateReverb:
        return (role == 14 || role == 34 || role == 35 || role == 42 || role == 62) ? 5 : 1;
    case EffectNodeKind::StereoImage:
        return ((role >= 210 && role <= 215) || role == 3) ? 18 : 2;
    case EffectNodeKind::Compressor:
        return (role == 34 || role == 35 || (role >= 45 && role <= 48) || role == 63 ||
                role == 64 || role == 65)
                   ? 5
                   : 3;
    default:
        return base;
    }
}

std::expected<void, EffectGraphError> check_node_settings(const EffectNode& node) {
    if (node.kind == EffectNodeKind::Echo) {
        const float capacity = echo_capacity_ms(node);
        // Both bounds are inclusive; NaN and infinity are refused.
        if (!(std::isfinite(capacity) && capacity >= 1.0f && capacity <= 5000.0f)) {
            return std::unexpected(EffectGraphError::invalid("echo capacity must be1..=5000ms"));
        }
    }
    if (node.kind == EffectNodeKind::Phaser && (node.datum < 2 || node.datum > 12)) {
        return std::unexpected(EffectGraphError::invalid("phaser stages must be 2..=12"));
    }
    return {};
}

std::expected<void, EffectGraphError> check_parameters(const EffectNode& node) {
    // Returning early spares nodes without parameters the building of a descriptor list.
    if (node.parameters.empty()) {
        return {};
    }
    const std::vector<ParameterDescriptor> descriptors =
        describe_node_parameters(node.kind, node.sub_kind, node.datum);
    for (const auto& [role, value] : node.parameters) {
        const auto d = std::find_if(descriptors.begin(), descriptors.end(),
                                    [&](const ParameterDescriptor& x) { return x.role == role; });
        if (d == descriptors.end()) {
            return std::unexpected(EffectGraphError::invalid("parameter does not belong to node"));
        }
        // Legal exactly when mapping onto the domain leaves the value unchanged: finite,
        // within the limits and, for whole-number descriptors, whole.
        const std::optional<double> mapped = physical_parameter_value(*d, value);
        if (!mapped || *mapped != value) {
            return std::unexpected(EffectGraphError::invalid("physical parameter outside domain"));
        }
    }
    return {};
}

} // namespace

std::uint32_t base_document_version(EffectNodeKind kind) {
    const auto index = static_cast<std::size_t>(kind);
    // Kinds past the end of the table get 1, the lowest version.
    return index < base_versions.size() ? base_versions[index] : 1;
}

EffectGraphDocument new_effect_graph_document() {
    EffectGraphDocument document;
    document.nodes.push_back(EffectNode{});
    document.version = 1;
    // The output is a node identity, not a position, so it has to match the id of the node pushed
    // above.
    document.output = 0;
    return document;
}

// Works on its own node and hands it back, so the caller must store the result. Source and gain
// are not examined until validate_effect_graph runs, and connecting the same source twice adds its
// signal twice.
EffectNode connect_effect_node(EffectNode node, EffectNodeId source, double gain) {
    node.inputs.push_back({gain, source});
    return node;
}

std::uint32_t minimum_document_version(const EffectNode& node) {
    const std::uint32_t base = base_document_version(node.kind);
    std::uint32_t version = base;
    for (const auto& entry : node.parameters) {
        // Taking the maximum keeps the base version as a floor: a role can raise the requirement
        // but not lower it. Role 14 on an Echo lifts it to at least 5.
        version = std::max(version, role_requirement(node.kind, entry.first, base));
    }
    return version;
}

std::expected<ValidatedEffectGraph, EffectGraphError>
validate_effect_graph(const EffectGraphDocument& document) {
    if (!version_supported(document.version)) {
        return std::unexpected(EffectGraphError::unsupported_version());
    }
    const std::size_t count = document.nodes.size();
    if (count == 0 || count > maximum_effect_nodes) {
        return std::unexpected(EffectGraphError::too_large());
    }

    // Maps identity to position; the failed insertion below is what reveals a duplicate.
    std::unordered_map<EffectNodeId, std::size_t> index_of;
    std::size_t input_nodes = 0;
    std::size_t connections = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const EffectNode& node = document.nodes[i];
        if (document.version < minimum_document_version(node)) {
            return std::unexpected(EffectGraphError::unsupported_version());
        }
        if (!index_of.emplace(node.id, i).second) {
            return std::unexpected(EffectGraphError::invalid("duplicate node identity"));
        }
        if (auto settings = check_node_settings(node); !settings) {
            return std::unexpected(settings.error());
        }
        if (auto parameters = check_parameters(node); !parameters) {
            return std::unexpected(parameters.error());
        }
        if (node.kind == EffectNodeKind::Input) {
            if (!node.inputs.empty()) {
                return std::unexpected(
                    EffectGraphError::invalid("input node cannot receive connections"));
            }
            ++input_nodes;
        } else {
            connections += node.inputs.size();
            if (connections > maximum_effect_connections) {
                return std::unexpected(EffectGraphError::too_large());
            }
        }
    }
    if (input_nodes != 1) {
        return std::unexpected(
            EffectGraphError::invalid("graph requires exactly one stereo input"));
    }
    const auto output = index_of.find(document.output);
    if (output == index_of.end()) {
        return std::unexpected(EffectGraphError::invalid("unknown output identity"));
    }

    ValidatedEffectGraph result;
    result.output = output->second;
    // The outer list runs parallel to document.nodes, and the inner lists keep the order of the
    // node's inputs. Delay lists and input records are later matched to connections by that same
    // index.
    result.sources.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        for (const EffectConnection& c : document.nodes[i].inputs) {
            if (!(std::isfinite(c.gain) && std::fabs(c.gain) <= 4.0)) {
                return std::unexpected(EffectGraphError::invalid("connection gain outside-4..=4"));
            }
            const auto source = index_of.find(c.source);
            if (source == index_of.end()) {
                return std::unexpected(EffectGraphError::invalid("unknown connection source"));
            }
            result.sources[i].push_back({source->second, c.gain});
        }
    }

    // Kahn's algorithm. Every connection counts, repeated ones twice; a node's connection to
    // itself can only be released by taking the node, so it never is.
    std::vector<std::size_t> pending(count);
    // Sorted by identity, so among nodes that are ready together the smallest identity goes first,
    // wherever it stands in the document. If nodes 5 and 3 both hang on node 0, the order is 0, 3,
    // 5.
    std::set<std::pair<EffectNodeId, std::size_t>> ready;
    for (std::size_t i = 0; i < count; ++i) {
        pending[i] = result.sources[i].size();
        if (pending[i] == 0) {
            ready.emplace(document.nodes[i].id, i);
        }
    }
    result.order.reserve(count);
    while (!ready.empty()) {
        const std::size_t taken = ready.begin()->second;
        ready.erase(ready.begin());
        result.order.push_back(taken);
        for (std::size_t i = 0; i < count; ++i) {
            for (const ResolvedSource& s : result.sources[i]) {
                // A source connected twice matches twice here and brings a pending count of 2 down
                // to 0 in one pass, so the node becomes ready once.
                if (s.index == taken && --pending[i] == 0) {
                    ready.emplace(document.nodes[i].id, i);
                }
            }
        }
    }
    // Nodes on a cycle, and those fed by one, keep a pending count above zero and are missing from
    // the order.
    if (result.order.size() < count) {
        return std::unexpected(EffectGraphError::invalid("graph contains a cycle"));
    }
    return result;
}

} // namespace fx

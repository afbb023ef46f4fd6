/*
 * Turns a parsed preset document into a rack state, or into an error that names the schema
 * version, module or control it cannot accept. The work starts from the default state, so what a
 * document leaves out keeps its default, and then lays modules, chain and master over it in that
 * order. Ids are resolved against the rack's table, and the finished state is sanitized before it
 * is returned.
 */
#include "rack/bass/preset/convert.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace rack {

std::string RackError::message() const {
    struct Visitor {
        std::string operator()(const UnknownModule& e) const {
            return fmt::format("unknown rack module `{}`", e.module_id);
        }
        std::string operator()(const UnknownControl& e) const {
            return fmt::format("module `{}` declares no control `{}`", e.module_id, e.control);
        }
        std::string operator()(const UnsupportedPresetVersion& e) const {
            return fmt::format("rack preset schema version {} is not supported (expected {})",
                               e.found, e.expected);
        }
    };
    // std::visit needs an overload for each alternative, so an error kind added to the variant
    // does not compile until it has a text here.
    return std::visit(Visitor{}, value);
}

std::expected<RackState, RackError> rack_state_from_document(PresetDocument document) {
    if (document.schema_version != preset_schema_version)
        return std::unexpected(RackError{
            RackError::UnsupportedPresetVersion{document.schema_version, preset_schema_version}});

    RackState state = default_rack_state();
    for (auto& [id, wire] : document.modules) {
        const auto module = find_rack_module(id);
        if (!module)
            return std::unexpected(RackError{RackError::UnknownModule{std::move(id)}});
        ModuleState& target = state.module(module->key);
        for (const auto& [control, value] : wire.controls) {
            const auto index = find_control_index(*module, control);
            if (!index)
                return std::unexpected(RackError{RackError::UnknownControl{id, control}});
            // One index serves both arrays, so values must keep the order of the module's declared
            // controls.
            target.values[*index] = normalize_control_value(module->controls[*index], value);
        }
        target.enabled = wire.enabled;
    }

    if (document.chain) {
        std::vector<ModuleKey> keys;
        keys.reserve(document.chain->size());
        for (auto& id : *document.chain) {
            const auto module = find_rack_module(id);
            if (!module)
                return std::unexpected(RackError{RackError::UnknownModule{std::move(id)}});
            keys.push_back(module->key);
        }
        // The chain must follow the module pass: a module enabled in the document but absent from
        // the chain ends up off. Without a chain this block is skipped and the flags stand as
        // read.
        state.chain = chain_from_keys(keys);
        const auto chained = state.chain.active();
        for (const ModuleDescriptor& descriptor : rack_modules())
            if (std::ranges::find(chained, descriptor.key) == chained.end())
                state.module(descriptor.key).enabled = false;
    }

    state.master.level_db = document.master.level_db;
    state.master.limiter = document.master.limiter;
    state.master.guard = document.master.guard;
    sanitize_rack_state(state);
    return state;
}

} // namespace rack

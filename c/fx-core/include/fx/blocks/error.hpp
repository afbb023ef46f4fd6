/*
 * Carries a failure as a kind tag plus one slot for each kind that has details; the static
 * factories fill the matching slot and leave the others at their defaults, which the memberwise
 * comparison relies on.
 */
#pragma once
// The one error type of every effect graph operation.

#include <cstdint>
#include <string>
#include <utility>

#include "fx/blocks/storage.hpp"

namespace fx {

struct EffectGraphError {
    enum class Kind : std::uint8_t {
        Storage,
        Resource,
        Invalid,
        TooLarge,
        UnsupportedVersion,
        InvalidSampleRate,
        UnequalChannels,
    };
    Kind kind = Kind::Invalid;
    // Meaningful only when kind is Storage: the default is InvalidShape, so an unused slot looks
    // like a real error.
    StorageError storage;   // Storage
    ResourceError resource; // Resource
    std::string text;       // Invalid

    // The braces fill kind, storage, resource and text by position, so reordering or inserting a
    // member means changing every factory here.
    [[nodiscard]] static EffectGraphError from_storage(StorageError e) {
        return {Kind::Storage, e, {}, {}};
    }
    // A layout failure stays nested: a ResourceError holding CapacityOverflow does not equal
    // from_storage(CapacityOverflow), as the kinds differ.
    [[nodiscard]] static EffectGraphError from_resource(ResourceError e) {
        return {Kind::Resource, {}, e, {}};
    }
    [[nodiscard]] static EffectGraphError invalid(std::string text) {
        return {Kind::Invalid, {}, {}, std::move(text)};
    }
    [[nodiscard]] static EffectGraphError too_large() { return {Kind::TooLarge, {}, {}, {}}; }
    [[nodiscard]] static EffectGraphError unsupported_version() {
        return {Kind::UnsupportedVersion, {}, {}, {}};
    }
    [[nodiscard]] static EffectGraphError invalid_sample_rate() {
        return {Kind::InvalidSampleRate, {}, {}, {}};
    }
    [[nodiscard]] static EffectGraphError unequal_channels() {
        return {Kind::UnequalChannels, {}, {}, {}};
    }

    /// The Invalid message itself ("duplicate node identity"); other kinds their Debug form.
    [[nodiscard]] std::string message() const;
    /// `Invalid("duplicate node identity")`, `Storage(CapacityOverflow)`, `TooLarge`, …
    [[nodiscard]] std::string debug_text() const;
    // Compares unused slots too: two too_large() values are equal, but leftover text in one would
    // make them differ.
    friend bool operator==(const EffectGraphError&, const EffectGraphError&) = default;
};

} // namespace fx

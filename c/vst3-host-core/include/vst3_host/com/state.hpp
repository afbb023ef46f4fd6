#pragma once
// A hosted plug-in's state: captured from its component and separate controller through host
// streams, kept in text form in the performance file, checked against the class it is loaded
// into, and put back into a fresh instance.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vst3/vst.hpp"
#include "vst3_host/error.hpp"

namespace vst3_host {

using StateBytes = std::vector<std::uint8_t>;

struct PluginState {
    std::optional<StateBytes> component;  // what IComponent::getState wrote
    std::optional<StateBytes> controller; // what a separate IEditController::getState wrote
    friend bool operator==(const PluginState&, const PluginState&) = default;
};

/// The state in the text form of the performance file's insert record.
struct StatePayload {
    std::string uid;                              // class uid text, copied unchanged
    std::string component_base64;                 // empty when there is no component state
    std::optional<std::string> controller_base64; // absent (or empty): no controller state
    friend bool operator==(const StatePayload&, const StatePayload&) = default;
};

/// The Base64 length of state_stream_capacity bytes: no longer state text is read.
inline constexpr std::size_t max_state_base64_length = 178'956'972;

/// IComponent::getState: the bytes on kResultOk, none on kNotImplemented, else the call failure
/// "IComponent::getState".
[[nodiscard]] std::expected<std::optional<StateBytes>, HostError>
get_component_state(vst3::IComponent& component);

/// IEditController::getState of a separate controller (none without one); a refused result
/// fails only when `strict`.
[[nodiscard]] std::expected<std::optional<StateBytes>, HostError>
get_controller_state(vst3::IEditController* controller, bool strict);

/// Component state, then the separate controller's, strictly.
[[nodiscard]] std::expected<PluginState, HostError>
capture_plugin_state(vst3::IComponent& component, vst3::IEditController* separate_controller);

/// The state as text; a controller that cannot give its state is saved without one.
[[nodiscard]] std::expected<StatePayload, HostError>
encode_plugin_state(std::string_view uid, vst3::IComponent& component,
                    vst3::IEditController* separate_controller);

/// A saved record checked against the uid of the class about to be instantiated and decoded.
[[nodiscard]] std::expected<PluginState, HostError>
decode_insert_state(std::string_view expected_uid, const StatePayload& record);

/// Puts a state into a fresh instance: component, then the controller's view of the component,
/// then the separate controller's own state.
[[nodiscard]] std::expected<void, HostError> restore_plugin_state(const PluginState& state,
                                                                  vst3::IComponent& component,
                                                                  vst3::IEditController* controller,
                                                                  bool separate_controller);

} // namespace vst3_host

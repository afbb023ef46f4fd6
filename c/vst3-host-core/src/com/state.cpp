/*
 * Moves plug-in state between live VST3 objects, an in-memory PluginState, and a StatePayload
 * whose blocks are Base64 text. Capturing and encoding both read through get_component_state and
 * get_controller_state, which keep an absent block (nullopt) apart from a present but empty one.
 * Decoding works on the record alone and checks class identity, text length, Base64 form and
 * decoded size in that order. Restoring feeds the component first, offers the same bytes to the
 * controller, and applies the controller's own block last.
 */
#include "vst3_host/com/state.hpp"

#include "base/base64.hpp"
#include "vst3_host/com/stream.hpp"
#include "vst3_host/model/descriptor.hpp"

namespace vst3_host {
namespace {

using ReadState = std::expected<std::optional<StateBytes>, HostError>;

// One getState-family call into an empty host stream.
template <class Target> vst3::tresult read_into(Target& target, StateBytes& bytes) {
    // `bytes` is written only when getState returns kResultOk, so callers must test the result
    // before they use it.
    ComPtr<MemoryStream> stream = new_memory_stream();
    if (!stream)
        return vst3::kOutOfMemory;
    const vst3::tresult result = target.getState(stream.get());
    if (result == vst3::kResultOk)
        bytes = stream->contents();
    return result;
}

// Empty text is valid but ambiguous, so the caller picks its meaning. For the component it is a
// present block of zero bytes; for the controller, with `empty_is_absent` set, it is nullopt.
std::expected<std::optional<StateBytes>, HostError> decode_block(const std::string& text,
                                                                 bool empty_is_absent) {
    if (text.empty())
        return empty_is_absent ? std::nullopt : std::optional<StateBytes>(StateBytes{});
    auto bytes = base::base64_decode(text);
    if (!bytes)
        return std::unexpected(
            HostError{host_error::StateEncoding{"malformed standard Base64 text"}});
    return std::optional<StateBytes>(std::move(*bytes));
}

} // namespace

ReadState get_component_state(vst3::IComponent& component) {
    StateBytes bytes;
    const vst3::tresult result = read_into(component, bytes);
    if (result == vst3::kResultOk)
        return std::optional<StateBytes>(std::move(bytes));
    // A component without state support is not an error: it yields an absent block, while a
    // successful call that writes nothing yields a present, empty one.
    if (result == vst3::kNotImplemented)
        return std::optional<StateBytes>();
    return std::unexpected(abi_call_failed("IComponent::getState", result));
}

// A null controller gives an absent block. With `strict` off, a failing getState, or no memory for
// the stream, also gives an absent block; with it on, only kNotImplemented is forgiven.
ReadState get_controller_state(vst3::IEditController* controller, bool strict) {
    if (controller == nullptr)
        return std::optional<StateBytes>();
    StateBytes bytes;
    const vst3::tresult result = read_into(*controller, bytes);
    if (result == vst3::kResultOk)
        return std::optional<StateBytes>(std::move(bytes));
    if (result == vst3::kNotImplemented || !strict)
        return std::optional<StateBytes>();
    return std::unexpected(abi_call_failed("IEditController::getState", result));
}

// All or nothing: the controller is read strictly, so a failure there discards the component state
// already read. encode_plugin_state is more lenient about the controller.
std::expected<PluginState, HostError> capture_plugin_state(vst3::IComponent& component,
                                                           vst3::IEditController* separate) {
    auto component_state = get_component_state(component);
    if (!component_state)
        return std::unexpected(component_state.error());
    auto controller_state = get_controller_state(separate, true);
    if (!controller_state)
        return std::unexpected(controller_state.error());
    return PluginState{std::move(*component_state), std::move(*controller_state)};
}

std::expected<StatePayload, HostError> encode_plugin_state(std::string_view uid,
                                                           vst3::IComponent& component,
                                                           vst3::IEditController* separate) {
    auto component_state = get_component_state(component);
    if (!component_state)
        return std::unexpected(component_state.error());
    // Not strict, so a controller that fails to save costs only its own block and the component
    // state is still encoded.
    auto controller_state = get_controller_state(separate, false);
    StatePayload payload{std::string(uid), {}, std::nullopt};
    // An absent component state leaves this text empty. decode_insert_state turns empty text into
    // a present, empty block, which restore_plugin_state then offers to the component and lets it
    // refuse with kNotImplemented.
    if (*component_state)
        payload.component_base64 = base::base64_encode(**component_state);
    if (controller_state && *controller_state)
        payload.controller_base64 = base::base64_encode(**controller_state);
    return payload;
}

std::expected<PluginState, HostError> decode_insert_state(std::string_view expected_uid,
                                                          const StatePayload& record) {
    const auto stored = parse_vst3_uid(record.uid);
    if (!stored)
        return std::unexpected(stored.error());
    const auto expected = parse_vst3_uid(expected_uid);
    if (!expected)
        return std::unexpected(expected.error());
    // The parsed ids are compared, not the texts, and a mismatch stops the work before any state
    // is decoded.
    if (*stored != *expected)
        return std::unexpected(
            HostError{host_error::StateClassMismatch{record.uid, std::string(expected_uid)}});
    // A named string lets both arms of the conditional be lvalues of one type, so
    // `controller_text` binds without copying the stored text or dangling. A missing controller
    // text is then treated just like an empty one.
    const std::string no_text;
    const std::string& controller_text =
        record.controller_base64 ? *record.controller_base64 : no_text;
    // Judged on the encoded length, so an overlong text is refused before memory is spent on
    // decoding it.
    if (record.component_base64.size() > max_state_base64_length ||
        controller_text.size() > max_state_base64_length)
        return std::unexpected(HostError{host_error::StateCapacityExceeded{}});
    auto component = decode_block(record.component_base64, false);
    if (!component)
        return std::unexpected(component.error());
    auto controller = decode_block(controller_text, true);
    if (!controller)
        return std::unexpected(controller.error());
    // Both texts are decoded before either size is judged, so a malformed text is reported
    // as such even beside an oversized one.
    for (const auto* block : {&*component, &*controller})
        if (*block && (*block)->size() > state_stream_capacity)
            return std::unexpected(HostError{host_error::StateCapacityExceeded{}});
    return PluginState{std::move(*component), std::move(*controller)};
}

// The steps run in a fixed order and stop at the first failure. Nothing is rolled back: if the
// controller refuses its block, the component already holds the new state.
std::expected<void, HostError> restore_plugin_state(const PluginState& state,
                                                    vst3::IComponent& component,
                                                    vst3::IEditController* controller,
                                                    bool separate_controller) {
    const bool has_separate = controller != nullptr && separate_controller;
    // Tested before any setState call, so this refusal leaves the plug-in as it was.
    if (state.controller && !has_separate)
        return std::unexpected(HostError{host_error::StateEncoding{
            "saved controller state requires a separate edit controller"}});
    if (state.component) {
        const StateBytes& bytes = *state.component;
        {
            ComPtr<MemoryStream> stream = memory_stream_from_bytes(bytes);
            if (!stream)
                return std::unexpected(abi_call_failed("IComponent::setState", vst3::kOutOfMemory));
            const vst3::tresult result = component.setState(stream.get());
            // A plug-in that cannot save its state was saved with an empty block; refusing that
            // same empty block must not make the saved document unloadable.
            const bool empty_not_implemented = bytes.empty() && result == vst3::kNotImplemented;
            if (result != vst3::kResultOk && !empty_not_implemented)
                return std::unexpected(abi_call_failed("IComponent::setState", result));
        }
        // This runs for a controller that is not separate too; only the controller's own block
        // below depends on `has_separate`.
        if (controller != nullptr) {
            // The component's reads have moved the position of its stream, so the controller gets
            // a new stream over the same bytes.
            ComPtr<MemoryStream> stream = memory_stream_from_bytes(bytes);
            if (!stream)
                return std::unexpected(
                    abi_call_failed("IEditController::setComponentState", vst3::kOutOfMemory));
            const vst3::tresult result = controller->setComponentState(stream.get());
            // Unlike setState on the component, kResultFalse and kNotImplemented are accepted
            // here, so a controller that ignores component state does not block the restore.
            if (result != vst3::kResultOk && result != vst3::kResultFalse &&
                result != vst3::kNotImplemented)
                return std::unexpected(
                    abi_call_failed("IEditController::setComponentState", result));
        }
    }
    // Applied last, so the controller's own values land on top of whatever it took from the
    // component state.
    if (has_separate && state.controller) {
        ComPtr<MemoryStream> stream = memory_stream_from_bytes(*state.controller);
        if (!stream)
            return std::unexpected(
                abi_call_failed("IEditController::setState", vst3::kOutOfMemory));
        const vst3::tresult result = controller->setState(stream.get());
        if (result != vst3::kResultOk)
            return std::unexpected(abi_call_failed("IEditController::setState", result));
    }
    return {};
}

} // namespace vst3_host

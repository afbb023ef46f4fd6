/*
 * Checks the path of plugin state from a live instance to text and back. encode_plugin_state reads
 * a component and its optional separate controller into a StatePayload of Base64 texts,
 * decode_insert_state checks the UID and texts and yields raw bytes as a PluginState, and
 * restore_plugin_state feeds those into an instance. capture_plugin_state reads the raw bytes
 * directly, without the text step. Instances are made by bundle name, which selects how the plugin
 * answers, and refusals are matched by their complete error message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64.hpp"
#include "instance.hpp"
#include "test_support.hpp"
#include "vst3_host/com/state.hpp"
#include "vst3_host/com/stream.hpp"

namespace {

using namespace vst3_host;
using vst3_test::CallLog;
using vst3_test::Instance;

const std::string uid_text = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";

// Gives 3 * 256 = 768 bytes, with each byte value appearing three times, so a zero or a high byte
// that gets lost or altered on the way shows up in the comparison.
StateBytes all_byte_values() {
    StateBytes bytes;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b)
            bytes.push_back(static_cast<std::uint8_t>(b));
    return bytes;
}

TEST(PluginState, RoundTripThroughTextIntoAFreshInstance) {
    const StateBytes component_bytes = all_byte_values();
    // Zeros at both ends reveal any step that treats the bytes as a C string or trims them. Five
    // bytes also do not divide by three, so this text needs Base64 padding, while the 768
    // component bytes do not.
    const StateBytes controller_bytes = {0, 0, 7, 255, 0};
    StatePayload payload;
    {
        // The inner scope ends this instance before the second one is made, so only the payload
        // carries state between them.
        const Instance a = Instance::make("separate");
        // The stream is a temporary that lives until the end of this statement, which covers the
        // whole setState call made with its raw pointer.
        ASSERT_EQ(a.created.component->setState(memory_stream_from_bytes(component_bytes).get()),
                  vst3::kResultOk);
        ASSERT_EQ(
            a.controller.controller->setState(memory_stream_from_bytes(controller_bytes).get()),
            vst3::kResultOk);
        payload =
            encode_plugin_state(uid_text, *a.created.component, a.separate_controller()).value();
    }
    EXPECT_EQ(payload.uid, uid_text);
    EXPECT_EQ(payload.component_base64, base::base64_encode(component_bytes));
    EXPECT_EQ(payload.controller_base64, base::base64_encode(controller_bytes));

    const PluginState decoded = decode_insert_state(uid_text, payload).value();
    const Instance b = Instance::make("separate");
    ASSERT_TRUE(restore_plugin_state(decoded, *b.created.component, b.controller.controller.get(),
                                     b.controller.separate));
    const PluginState captured =
        capture_plugin_state(*b.created.component, b.separate_controller()).value();
    // Comparing raw bytes read from the second instance shows that the restore reached the plugin,
    // which checking the decoded state alone would not.
    EXPECT_EQ(captured.component, component_bytes);
    EXPECT_EQ(captured.controller, controller_bytes);
}

TEST(PluginState, SingleObjectHasNoControllerText) {
    const Instance i = Instance::make("single");
    const StatePayload payload =
        encode_plugin_state(uid_text, *i.created.component, i.separate_controller()).value();
    EXPECT_EQ(payload.component_base64, base::base64_encode(std::vector<std::uint8_t>(
                                            {'s', 'i', 'n', 'g', 'l', 'e', '-', 's', 't', 'a', 't',
                                             'e', '-', 'b', 'y', 't', 'e', 's'})));
    // Tests that the optional holds no value; an empty text would fail here.
    EXPECT_FALSE(payload.controller_base64);
}

TEST(PluginState, ControllerStateNeedsASeparateController) {
    CallLog log;
    const Instance i = Instance::make("single");
    // "AA==" decodes to one zero byte, so the record does carry controller state. Decoding accepts
    // it, because only the restore knows whether the controller is separate.
    const PluginState state =
        decode_insert_state(uid_text, {uid_text, base::base64_encode(StateBytes{1}), "AA=="})
            .value();
    const auto restored = restore_plugin_state(
        state, *i.created.component, i.controller.controller.get(), i.controller.separate);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error().message(),
              "state encoding error: saved controller state requires a separate edit controller");
    // The refusal must come before the component receives its bytes, so that a rejected restore
    // does not leave the plugin half loaded.
    EXPECT_EQ(log.count("component setState"), 0u);

    // An empty controller text is no controller state at all.
    const PluginState without =
        decode_insert_state(uid_text, {uid_text, base::base64_encode(StateBytes{1}), ""}).value();
    EXPECT_FALSE(without.controller);
    EXPECT_TRUE(restore_plugin_state(without, *i.created.component, i.controller.controller.get(),
                                     i.controller.separate));
}

TEST(PluginState, DecodeChecks) {
    const std::string upper = "0A1B2C3D4E5F60718293A4B5C6D7E8F9";
    const std::string other = "ffffffffffffffffffffffffffffffff";
    // UIDs match without regard to letter case. The two calls swap the upper-case form between the
    // expected UID and the recorded one, so both sides are covered.
    EXPECT_TRUE(decode_insert_state(upper, {uid_text, "", std::nullopt}));
    const auto empty = decode_insert_state(uid_text, {upper, "", std::nullopt}).value();
    EXPECT_EQ(empty.component, StateBytes{}); // an empty text is still a component state
    EXPECT_FALSE(empty.controller);

    struct Case {
        std::string expected_uid;
        StatePayload record;
        std::string error;
    };
    // Both UIDs are validated, then compared. "AAA" fails for want of padding. "AB==" has the
    // right length, but B is 000001 and only its top two bits belong to the single decoded byte,
    // so the leftover bits 0001 are not zero and the text is refused. The two long texts have 4 *
    // 44,739,243 + 1 characters, a length that is also malformed, so expecting the capacity error
    // fixes the order: size is checked before format.
    const std::vector<Case> cases = {
        {uid_text,
         {other, "", std::nullopt},
         "VST3 state belongs to class ffffffffffffffffffffffffffffffff, expected " + uid_text},
        {uid_text, {"1234", "", std::nullopt}, "invalid VST3 UID string: 1234"},
        {"xyz", {uid_text, "", std::nullopt}, "invalid VST3 UID string: xyz"},
        {uid_text,
         {uid_text, "AAA", std::nullopt},
         "state encoding error: malformed standard Base64 text"},
        {uid_text, {uid_text, "", "AB=="}, "state encoding error: malformed standard Base64 text"},
        {uid_text,
         {uid_text, std::string(178'956'973, 'A'), std::nullopt},
         "VST3 state exceeds the state stream capacity"},
        {uid_text,
         {uid_text, "", std::string(178'956'973, 'A')},
         "VST3 state exceeds the state stream capacity"},
    };
    // Taken by reference, since a copy would duplicate the two very long texts.
    for (const auto& c : cases) {
        const auto decoded = decode_insert_state(c.expected_uid, c.record);
        ASSERT_FALSE(decoded) << c.error;
        EXPECT_EQ(decoded.error().message(), c.error);
    }
}

TEST(PluginState, PluginWithoutStateSavesEmptyAndRestores) {
    StatePayload payload;
    {
        const Instance a = Instance::make("state_not_implemented");
        payload =
            encode_plugin_state(uid_text, *a.created.component, a.separate_controller()).value();
    }
    // A component that does not implement getState is saved as an empty text instead of failing
    // the encode.
    EXPECT_EQ(payload.component_base64, "");
    CallLog log;
    const Instance b = Instance::make("state_not_implemented");
    const auto restored =
        restore_plugin_state(decode_insert_state(uid_text, payload).value(), *b.created.component,
                             b.controller.controller.get(), b.controller.separate);
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // successful result.
    EXPECT_TRUE(restored) << restored.error().message();
    // The empty state is still passed to the component, once and with zero bytes; a "not
    // implemented" answer to that call is tolerated because nothing is lost.
    EXPECT_EQ(log.count("component setState bytes 0"), 1u);

    // Non-empty bytes refused as not implemented still fail the load.
    const auto refused =
        restore_plugin_state(PluginState{StateBytes{1, 2}, std::nullopt}, *b.created.component,
                             b.controller.controller.get(), b.controller.separate);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "VST3 ABI call `IComponent::setState` failed with status 3");
}

TEST(PluginState, CallResultsAcceptedOrRefused) {
    struct Case {
        std::string bundle;
        PluginState state;
        std::string error; // empty: restores
    };
    const StateBytes bytes = {1, 2, 3};
    // The second case shows that a restore also hands the component's bytes to the controller
    // through setComponentState, and that status 2 from it is fatal. The third case is the only
    // one with controller bytes, which it needs for the controller's own setState to be called.
    const std::vector<Case> cases = {
        {"separate_component_state_false", {bytes, std::nullopt}, ""},
        {"separate_component_state_invalid",
         {bytes, std::nullopt},
         "VST3 ABI call `IEditController::setComponentState` failed with status 2"},
        {"separate_controller_state_fails",
         {bytes, bytes},
         "VST3 ABI call `IEditController::setState` failed with status 1"},
    };
    for (const auto& c : cases) {
        const Instance i = Instance::make(c.bundle);
        const auto restored = restore_plugin_state(
            c.state, *i.created.component, i.controller.controller.get(), i.controller.separate);
        if (c.error.empty()) {
            EXPECT_TRUE(restored) << c.bundle << ": " << restored.error().message();
        } else {
            // Stops the test here if the restore succeeded, because the next line reads an error
            // that would not exist.
            ASSERT_FALSE(restored) << c.bundle;
            EXPECT_EQ(restored.error().message(), c.error);
        }
    }
}

// A separate controller with nothing of its own to save answers "not implemented": that is no
// controller state, not a failure, even for the strict capture.
TEST(PluginState, AControllerWithoutStateIsCapturedAndSavedWithoutOne) {
    const Instance i = Instance::make("separate_controller_state_not_implemented");
    ASSERT_NE(i.separate_controller(), nullptr);
    const StateBytes component_bytes = {'c', 'o', 'm', 'p', 'o', 'n', 'e', 'n',
                                        't', '-', 'b', 'y', 't', 'e', 's'};
    for (const bool strict : {true, false}) {
        const auto controller = get_controller_state(i.separate_controller(), strict);
        // Two layers are checked: the call itself succeeded, and the optional inside its result is
        // empty.
        ASSERT_TRUE(controller) << strict << ": " << controller.error().message();
        EXPECT_FALSE(*controller) << strict;
    }
    const auto captured = capture_plugin_state(*i.created.component, i.separate_controller());
    ASSERT_TRUE(captured) << captured.error().message();
    // The component bytes must survive even though the controller has none. The parentheses around
    // the braced value keep its comma from splitting the macro's arguments.
    EXPECT_EQ(*captured, (PluginState{component_bytes, std::nullopt}));
    const auto payload =
        encode_plugin_state(uid_text, *i.created.component, i.separate_controller());
    ASSERT_TRUE(payload) << payload.error().message();
    EXPECT_EQ(*payload,
              (StatePayload{uid_text, base::base64_encode(component_bytes), std::nullopt}));
}

// Any other refusal fails only the strict read; the lenient one reads it as no state.
TEST(PluginState, AFailingControllerReadFailsOnlyWhenStrict) {
    const Instance i = Instance::make("separate_controller_state_fails");
    const auto strict = get_controller_state(i.separate_controller(), true);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().message(),
              "VST3 ABI call `IEditController::getState` failed with status 1");
    const auto lenient = get_controller_state(i.separate_controller(), false);
    ASSERT_TRUE(lenient) << lenient.error().message();
    EXPECT_FALSE(*lenient);
    // Without a separate controller there is nothing to read.
    const auto none = get_controller_state(nullptr, true);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

// The same instance goes through both paths: encoding drops the unreadable controller state and
// still yields a payload, while capturing reports the failure.
TEST(PluginState, CaptureIsStrictAndEncodeLenientAboutTheController) {
    const Instance i = Instance::make("separate_controller_state_fails");
    const auto payload =
        encode_plugin_state(uid_text, *i.created.component, i.separate_controller());
    ASSERT_TRUE(payload);
    EXPECT_FALSE(payload->controller_base64);
    const auto captured = capture_plugin_state(*i.created.component, i.separate_controller());
    ASSERT_FALSE(captured);
    EXPECT_EQ(captured.error().message(),
              "VST3 ABI call `IEditController::getState` failed with status 1");

    // The leniency covers the controller alone. A component whose getState fails with status 1
    // makes the encode fail, unlike one that answers "not implemented", which is saved as empty.
    const Instance failing = Instance::make("separate_state_fails");
    const auto encoded =
        encode_plugin_state(uid_text, *failing.created.component, failing.separate_controller());
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error().message(),
              "VST3 ABI call `IComponent::getState` failed with status 1");
}

} // namespace

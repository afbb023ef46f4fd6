/*
 * Checks the plug-in's single parameter as a host sees it through the edit controller: its
 * description, its text in both directions, and its stored and converted values. The normalised
 * range 0 to 1 stands for 0 to 100 percent; finite values outside it are clamped, while infinities
 * and NaN are refused. Every test builds its own plug-in instance, so no value carries over from
 * one to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "player_vst_testing/vst_fixtures.hpp"
#include "vst3_host/com/text.hpp"

namespace {

using namespace player_vst_testing;

TEST(VolumeParameter, Info) {
    Instance plugin;
    EXPECT_EQ(plugin.controller->getParameterCount(), 1);
    vst3::ParameterInfo info{};
    ASSERT_EQ(plugin.controller->getParameterInfo(0, info), vst3::kResultOk);
    EXPECT_EQ(info.id, 0u);
    EXPECT_EQ(vst3_host::string_from_string128(info.title, 128), "Volume");
    EXPECT_EQ(vst3_host::string_from_string128(info.short_title, 128), "Vol");
    EXPECT_EQ(vst3_host::string_from_string128(info.units, 128), "%");
    EXPECT_EQ(info.step_count, 0);
    // Compared exactly: the default is the double 0.85, not a value rounded through float as
    // stored ones are.
    EXPECT_EQ(info.default_normalized_value, 0.85);
    EXPECT_EQ(info.flags, vst3::kCanAutomate);
    // With one parameter, index 1 is the first past the end.
    EXPECT_EQ(plugin.controller->getParameterInfo(1, info), vst3::kInvalidArgument);
}

TEST(VolumeParameter, StringByValue) {
    Instance plugin;
    struct Case {
        vst3::ParamID id;
        double value;
        vst3::tresult result;
        const char* text;
    };
    // Text has one decimal and is made from the clamped value, so 2.0 reads as "100.0%". A refused
    // value or id leaves the text empty.
    const Case cases[] = {
        {0, 0.855, vst3::kResultOk, "85.5%"},
        {0, 2.0, vst3::kResultOk, "100.0%"},
        {0, -1.0, vst3::kResultOk, "0.0%"},
        {0, 0.85, vst3::kResultOk, "85.0%"},
        {0, std::nan(""), vst3::kInvalidArgument, ""},
        {0, std::numeric_limits<double>::infinity(), vst3::kInvalidArgument, ""},
        {1, 0.5, vst3::kInvalidArgument, ""},
    };
    for (const Case& c : cases) {
        vst3::String128 text{};
        EXPECT_EQ(plugin.controller->getParamStringByValue(c.id, c.value, text), c.result)
            << c.value;
        EXPECT_EQ(vst3_host::string_from_string128(text, 128), c.text) << c.value;
    }
    EXPECT_EQ(plugin.controller->getParamStringByValue(0, 0.5, nullptr), vst3::kInvalidArgument);
}

TEST(VolumeParameter, ValueByString) {
    Instance plugin;
    struct Case {
        std::u16string text;
        vst3::tresult result;
        double value;
    };
    // Spaces, a leading plus and repeated percent signs are accepted, and "1e1%" is 10 percent, or
    // 0.1. Too large an exponent is refused, but 150 is merely clamped. Text may have at most 31
    // characters, and a lone surrogate is not valid text.
    const Case cases[] = {
        {u" 42.5 % ", vst3::kResultOk, 0.425},
        {u"42", vst3::kResultOk, 0.42},
        {u"150", vst3::kResultOk, 1.0},
        {u"-3", vst3::kResultOk, 0.0},
        {u"1e1%", vst3::kResultOk, 0.1},
        {u"+50%%", vst3::kResultOk, 0.5},
        {u"abc", vst3::kResultFalse, -1.0},
        {u"inf", vst3::kResultFalse, -1.0},
        {u"nan", vst3::kResultFalse, -1.0},
        {u"", vst3::kResultFalse, -1.0},
        {u"%", vst3::kResultFalse, -1.0},
        {u"+-3", vst3::kResultFalse, -1.0},
        {u"1e999", vst3::kResultFalse, -1.0},
        {u"-1e999%", vst3::kResultFalse, -1.0},
        // Below the double range is still a finite number: zero.
        {u"4e-446", vst3::kResultOk, 0.0},
        {u"1e-400", vst3::kResultOk, 0.0},
        {u"-1e-400 %", vst3::kResultOk, 0.0},
        {std::u16string(u"4") + char16_t(0xD800), vst3::kResultFalse, -1.0},
        {std::u16string(31, u'1'), vst3::kResultOk, 1.0},
        {std::u16string(32, u'1'), vst3::kResultFalse, -1.0},
    };
    for (const Case& c : cases) {
        std::u16string buffer = c.text;
        buffer.push_back(0);
        // No accepted text can give -1, as results are clamped to 0 to 1, so a -1 afterwards shows
        // that a refusal left the output untouched.
        double value = -1.0;
        EXPECT_EQ(plugin.controller->getParamValueByString(0, buffer.data(), value), c.result)
            << buffer.size();
        EXPECT_DOUBLE_EQ(value, c.value) << buffer.size();
    }
    double value = 0.0;
    char16_t text[] = u"5";
    EXPECT_EQ(plugin.controller->getParamValueByString(1, text, value), vst3::kInvalidArgument);
    EXPECT_EQ(plugin.controller->getParamValueByString(0, nullptr, value), vst3::kInvalidArgument);
}

TEST(VolumeParameter, ValuesAndConversions) {
    Instance plugin;
    vst3::IEditController& c = *plugin.controller;
    ASSERT_EQ(c.setParamNormalized(0, 0.3), vst3::kResultOk);
    // The value is stored as a float: this is the float nearest to 0.3, widened back to double.
    EXPECT_EQ(c.getParamNormalized(0), 0.30000001192092896);
    // An unknown id reads as 0, though setting one is refused.
    EXPECT_EQ(c.getParamNormalized(3), 0.0);
    EXPECT_EQ(c.setParamNormalized(0, std::nan("")), vst3::kInvalidArgument);
    EXPECT_EQ(c.setParamNormalized(1, 0.5), vst3::kInvalidArgument);
    ASSERT_EQ(c.setParamNormalized(0, 7.0), vst3::kResultOk);
    EXPECT_EQ(c.getParamNormalized(0), 1.0);
    // The conversions do not look at the id, so 5 and 9 are answered like 0; they scale by 100 and
    // clamp.
    EXPECT_EQ(c.normalizedParamToPlain(5, 0.25), 25.0);
    EXPECT_EQ(c.normalizedParamToPlain(0, 3.0), 100.0);
    EXPECT_EQ(c.plainParamToNormalized(9, 40.0), 0.4);
    EXPECT_EQ(c.plainParamToNormalized(0, -4.0), 0.0);
    // Denormal values pass through as tiny gains.
    ASSERT_EQ(c.setParamNormalized(0, 1e-310), vst3::kResultOk);
    // 1e-310 lies far below the smallest float, about 1.4e-45, so it is accepted but reads back as
    // exactly 0.
    EXPECT_EQ(c.getParamNormalized(0), 0.0);
}

} // namespace

/*
 * Pins the mapping from effect node kinds to runtime kinds: built-in kinds keep their own name and
 * byte, and the kinds from byte 12 upward share Studio.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "fx/graph/compile.hpp"
#include "fx/graph/node_kind.hpp"

namespace {

TEST(RuntimeNodeKind, BuiltInKindsKeepTheirNameAndByteAndStudioKindsShareOne) {
#define EXPECT_SAME_KIND(name, byte)                                                               \
    EXPECT_EQ(fx::runtime_kind_for_node(fx::EffectNodeKind::name), fx::RuntimeNodeKind::name);     \
    EXPECT_EQ(static_cast<std::uint8_t>(fx::RuntimeNodeKind::name), byte);
    // The list macro applies the check to each name and byte pair it holds, so a kind added there
    // is tested too.
    OSTINEL_FX_BUILT_IN_NODE_KINDS(EXPECT_SAME_KIND)
#undef EXPECT_SAME_KIND
    for (std::uint8_t b = 12; b < fx::effect_node_kind_count; ++b) {
        const auto kind = fx::effect_node_kind_from_byte(b);
        ASSERT_TRUE(kind.has_value()) << int{b};
        EXPECT_EQ(fx::runtime_kind_for_node(*kind), fx::RuntimeNodeKind::Studio) << int{b};
    }
    EXPECT_EQ(static_cast<std::uint8_t>(fx::RuntimeNodeKind::Studio), 12);
}

} // namespace

/*
 * Checks the plug-in's class factory as a host uses it: reference counts, interface queries,
 * descriptions, refusal of bad arguments, and creation of the one class it offers. Output
 * structures are filled with a known byte and out pointers set to 1 beforehand, so that a value
 * the factory wrote can be told from one it left alone. The difference matters because some
 * refusals clear the out pointer and others must not touch it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "player_vst_testing/vst_fixtures.hpp"

namespace {

using namespace player_vst_testing;

// Owns the single reference that a new factory starts with and drops it on destruction, so a test
// that leaves early through a failed ASSERT still releases it.
struct Factory {
    vst3::IPluginFactory2* f = make_plugin_factory(small_steps_source());
    ~Factory() {
        if (f != nullptr)
            f->release();
    }
};

// Looks at each byte of the field, including those after the terminator, which a string comparison
// would not reach.
bool all_zero(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return std::all_of(b, b + n, [](std::uint8_t x) { return x == 0; });
}

TEST(PluginFactory, EachCallMakesAnIndependentFactory) {
    Factory a;
    Factory b;
    ASSERT_NE(a.f, b.f);
    // Both counts start at one. Raising the first factory's count to two must not show in the
    // second, which is then counted from one on its own.
    EXPECT_EQ(a.f->addRef(), 2u);
    EXPECT_EQ(a.f->release(), 1u);
    EXPECT_EQ(b.f->addRef(), 2u);
    EXPECT_EQ(b.f->release(), 1u);
}

TEST(PluginFactory, QueryInterface) {
    Factory fac;
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(fac.f->queryInterface(vst3::IPluginFactory::iid.data(), nullptr),
              vst3::kInvalidArgument);
    // A missing interface id still clears the out pointer, unlike createInstance, which leaves it
    // as it was.
    EXPECT_EQ(fac.f->queryInterface(nullptr, &obj), vst3::kInvalidArgument);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(fac.f->queryInterface(vst3::IPluginFactory3::iid.data(), &obj), vst3::kNoInterface);
    EXPECT_EQ(obj, nullptr);
    for (const vst3::Uid* id :
         {&vst3::FUnknown::iid, &vst3::IPluginFactory::iid, &vst3::IPluginFactory2::iid}) {
        ASSERT_EQ(fac.f->queryInterface(id->data(), &obj), vst3::kResultOk);
        EXPECT_EQ(obj, fac.f);
        // Each successful query adds a reference, even though the pointer is the same, so it is
        // given back before the next round.
        fac.f->release();
    }
}

TEST(PluginFactory, FactoryAndClassInformation) {
    Factory fac;
    vst3::PFactoryInfo info;
    // The fill shows that empty fields are zeroed over their full size and not merely terminated.
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_EQ(fac.f->getFactoryInfo(&info), vst3::kResultOk);
    EXPECT_STREQ(info.vendor, "Tarnel Software");
    EXPECT_TRUE(all_zero(info.url, sizeof info.url));
    EXPECT_TRUE(all_zero(info.email, sizeof info.email));
    EXPECT_EQ(info.flags, 16);
    EXPECT_EQ(fac.f->getFactoryInfo(nullptr), vst3::kInvalidArgument);
    EXPECT_EQ(fac.f->countClasses(), 1);

    vst3::PClassInfo c{};
    ASSERT_EQ(fac.f->getClassInfo(0, &c), vst3::kResultOk);
    // The class id is 16 raw bytes with no terminator, so it is compared as memory and not as a
    // string.
    EXPECT_EQ(std::memcmp(c.cid, "TrnlOstnAudio001", 16), 0);
    EXPECT_EQ(c.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(c.category, "Audio Module Class");
    EXPECT_STREQ(c.name, "Ostinel");

    vst3::PClassInfo2 c2;
    std::memset(&c2, 0xAB, sizeof c2);
    ASSERT_EQ(fac.f->getClassInfo2(0, &c2), vst3::kResultOk);
    EXPECT_EQ(c2.class_flags, 0u);
    EXPECT_STREQ(c2.sub_categories, "Instrument|Synth");
    EXPECT_STREQ(c2.vendor, "Tarnel Software");
    EXPECT_STREQ(c2.version, "0.1.0");
    EXPECT_STREQ(c2.sdk_version, "VST 3.8.1");
    // The version text takes nine characters and a terminator, so the bytes from index 10 on must
    // be zero.
    EXPECT_TRUE(all_zero(c2.sdk_version + 10, sizeof c2.sdk_version - 10));
}

TEST(PluginFactory, BadClassIndexesWriteNothing) {
    Factory fac;
    vst3::PClassInfo c;
    std::memset(&c, 0xAB, sizeof c);
    // There is one class, so index 1 is the first one out of range.
    EXPECT_EQ(fac.f->getClassInfo(1, &c), vst3::kInvalidArgument);
    EXPECT_EQ(fac.f->getClassInfo(0, nullptr), vst3::kInvalidArgument);
    vst3::PClassInfo2 c2;
    std::memset(&c2, 0xAB, sizeof c2);
    EXPECT_EQ(fac.f->getClassInfo2(-1, &c2), vst3::kInvalidArgument);
    const auto* b = reinterpret_cast<const std::uint8_t*>(&c);
    // Any byte that differs from the fill would mean a refused call had written to the host's
    // structure.
    EXPECT_TRUE(std::all_of(b, b + sizeof c, [](std::uint8_t x) { return x == 0xAB; }));
    const auto* b2 = reinterpret_cast<const std::uint8_t*>(&c2);
    EXPECT_TRUE(std::all_of(b2, b2 + sizeof c2, [](std::uint8_t x) { return x == 0xAB; }));
}

TEST(PluginFactory, TextIsCutToTheFieldLessOne) {
    char field[8];
    std::memset(field, 0x7F, sizeof field);
    write_text8(field, sizeof field, "Ostinel plug-in");
    // Eight bytes leave room for seven characters, which is exactly the first word, and the
    // terminator.
    EXPECT_STREQ(field, "Ostinel");
    // The cut counts bytes: a two-byte character may be split.
    write_text8(field, 4, "ab\xC3\xA9");
    // Four bytes hold three and the terminator: a, b and the first half of the accented letter,
    // whose second byte is lost.
    EXPECT_EQ(std::memcmp(field, "ab\xC3\0", 4), 0);
    // A one-byte field holds only the terminator; a field of no bytes is not touched.
    std::memset(field, 0x7F, sizeof field);
    write_text8(field, 1, "Ostinel");
    EXPECT_EQ(field[0], '\0');
    EXPECT_EQ(field[1], 0x7F);
    write_text8(field + 1, 0, "Ostinel");
    EXPECT_EQ(field[1], 0x7F);
}

TEST(PluginFactory, CreateInstance) {
    Factory fac;
    void* obj = reinterpret_cast<void*>(1);
    vst3::Uid other = plugin_class_id;
    // One flipped bit in the last byte is enough to make another class, so the comparison has to
    // cover the whole id.
    other.bytes[15] ^= 1;
    EXPECT_EQ(fac.f->createInstance(other.data(), vst3::IComponent::iid.data(), &obj),
              vst3::kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(fac.f->createInstance(plugin_class_id.data(), vst3::IComponent::iid.data(), nullptr),
              vst3::kInvalidArgument);
    EXPECT_EQ(
        fac.f->createInstance(plugin_class_id.data(), vst3::IConnectionPoint::iid.data(), &obj),
        vst3::kNoInterface);
    EXPECT_EQ(obj, nullptr);

    ASSERT_EQ(fac.f->createInstance(plugin_class_id.data(), vst3::IComponent::iid.data(), &obj),
              vst3::kResultOk);
    auto* component = static_cast<vst3::IComponent*>(obj);
    // The caller receives exactly one reference: up to two, back to one, then zero. The last
    // release ends the object, so the pointer must not be used after it.
    EXPECT_EQ(component->addRef(), 2u);
    EXPECT_EQ(component->release(), 1u);
    EXPECT_EQ(component->release(), 0u);
}

// A host that passes no class id or no interface id is refused before anything is made, and the
// out pointer is left as the host gave it.
TEST(PluginFactory, CreateInstanceRefusesAMissingClassOrInterfaceId) {
    Factory fac;
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(fac.f->createInstance(nullptr, vst3::IComponent::iid.data(), &obj),
              vst3::kInvalidArgument);
    EXPECT_EQ(obj, reinterpret_cast<void*>(1));
    EXPECT_EQ(fac.f->createInstance(plugin_class_id.data(), nullptr, &obj), vst3::kInvalidArgument);
    EXPECT_EQ(obj, reinterpret_cast<void*>(1));
}

TEST(PluginFactory, AControllerThatCannotStartIsOutOfMemory) {
    // Steps with nothing set: the session worker refuses to start.
    vst3::IPluginFactory2* f = make_plugin_factory([] { return player::TakeSteps{}; });
    void* obj = nullptr;
    // The factory itself is made without complaint; the failure shows only when an instance is
    // asked for.
    EXPECT_EQ(f->createInstance(plugin_class_id.data(), vst3::IComponent::iid.data(), &obj),
              vst3::kOutOfMemory);
    EXPECT_EQ(obj, nullptr);
    // This factory is made outside the guard and is released by hand. The checks above are EXPECT
    // and not ASSERT, so a failure still reaches this line.
    f->release();
}

} // namespace

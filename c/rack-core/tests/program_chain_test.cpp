#include <gtest/gtest.h>

#include <string>

#include "rack/bass/program_chain.hpp"

namespace {

using rack::ProgramFamily;

TEST(ProgramChain, RatesAndNamesOutsideTheirRangesAreInvalidPrograms) {
    const struct {
        const char* name;
        rack::PatchSource patch;
        std::uint32_t rate;
        bool ok;
    } cases[] = {
        {"15999 Hz", rack::DirectPatch{}, 15999, false},
        {"16000 Hz", rack::DirectPatch{}, 16000, true},
        {"192000 Hz", rack::DirectPatch{}, 192000, true},
        {"192001 Hz", rack::DirectPatch{}, 192001, false},
        {"empty id", rack::FactoryPatch{""}, 48000, false},
        {"129-byte id", rack::FactoryPatch{std::string(129, 'a')}, 48000, false},
        {"tab in id", rack::FactoryPatch{"Studio\tDI"}, 48000, false},
        {"U+0085 in id",
         rack::FactoryPatch{"Studio\xC2\x85"
                            "DI"},
         48000, false},
        {"user key at 15999 Hz", rack::UserPatch{}, 15999, false},
    };
    for (const auto& c : cases) {
        const auto chain = rack::prepare_program_chain(ProgramFamily::Bass, c.patch, c.rate);
        ASSERT_EQ(chain.has_value(), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(chain.error(), "Invalid program") << c.name;
        }
    }
}

TEST(ProgramChain, ReferencesWithoutARack) {
    const struct {
        const char* name;
        ProgramFamily family;
        rack::PatchSource patch;
    } cases[] = {
        {"direct, bass", ProgramFamily::Bass, rack::DirectPatch{}},
        {"direct, guitar", ProgramFamily::Guitar, rack::DirectPatch{}},
        {"direct, keys", ProgramFamily::Keys, rack::DirectPatch{}},
        {"a bass program for the keys", ProgramFamily::Keys, rack::FactoryPatch{"Studio DI"}},
        {"a bass program for the guitar", ProgramFamily::Guitar, rack::FactoryPatch{"Studio DI"}},
        {"not one of the 44", ProgramFamily::Bass, rack::FactoryPatch{"No such program"}},
        {"case differs", ProgramFamily::Bass, rack::FactoryPatch{"studio di"}},
    };
    for (const auto& c : cases) {
        const auto chain = rack::prepare_program_chain(c.family, c.patch, 48000);
        ASSERT_TRUE(chain.has_value()) << c.name;
        EXPECT_FALSE(chain->has_value()) << c.name;
    }
}

TEST(ProgramChain, BuildingFromBytesOrAnUnknownId) {
    EXPECT_EQ(rack::build_program_chain(ProgramFamily::Bass, "Nope", std::nullopt, 48000).error(),
              "Unknown rack");
    const auto broken = rack::build_program_chain(ProgramFamily::Bass, {}, "{", 48000);
    ASSERT_FALSE(broken.has_value());
    EXPECT_NE(broken.error().find(" at line 1, column "), std::string::npos) << broken.error();
    const auto unknown = rack::build_program_chain(
        ProgramFamily::Bass, {},
        R"({"schemaVersion":1,"name":"P","modules":{"fuzzbox":{"enabled":true,"controls":{}}},)"
        R"("master":{"level_db":0,"limiter":true}})",
        48000);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error(), "unknown rack module `fuzzbox`");
    // Outside the bass family nothing is read at all.
    const auto keys = rack::build_program_chain(ProgramFamily::Keys, "Nope", "{", 48000);
    ASSERT_TRUE(keys.has_value());
    EXPECT_FALSE(keys->has_value());
}

TEST(ProgramList, FactoryProgramsOfEachFamily) {
    const auto bass = rack::list_factory_programs(ProgramFamily::Bass);
    ASSERT_EQ(bass.size(), 44u);
    EXPECT_EQ(bass.front(),
              (rack::InstrumentProgram{"Studio DI", rack::FactoryPatch{"Studio DI"}}));
    EXPECT_EQ(bass[30].name, "Chorus Fretless");
    EXPECT_EQ(bass.back().name, "Fretless Horizon");
    for (const auto& program : bass)
        EXPECT_EQ(program.patch, rack::PatchSource{rack::FactoryPatch{program.name}});
    EXPECT_TRUE(rack::list_factory_programs(ProgramFamily::Guitar).empty());
    EXPECT_TRUE(rack::list_factory_programs(ProgramFamily::Keys).empty());
}

} // namespace

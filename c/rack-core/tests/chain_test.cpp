/*
 * Checks that preparing a program chain keeps two empty answers apart: an error for a rate or id
 * that breaks the rules, and a successful result with no chain inside for a well-formed request
 * that gives none.
 */
#include <gtest/gtest.h>

#include <string>

#include "rack/bass/chain.hpp"

namespace {

using rack::ProgramFamily;

TEST(ProgramChain, RatesAndNamesOutsideTheirRangesAreInvalidPrograms) {
    // The U+0085 id is split into two literals because the hex escape would otherwise take the D
    // of DI as another digit. The last row fails on its rate alone: the same user patch at 48000
    // Hz is accepted in the next test.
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
        // Stops on a mismatch, so error() is not read from a result that holds a value.
        ASSERT_EQ(chain.has_value(), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(chain.error(), "Invalid program") << c.name;
        }
    }
}

TEST(ProgramChain, UnmatchedReferencesGiveNoChainInEveryFamily) {
    const rack::PatchSource patches[] = {rack::DirectPatch{}, rack::FactoryPatch{"Studio DI"},
                                         rack::FactoryPatch{"No such program"}, rack::UserPatch{}};
    for (const auto family : {ProgramFamily::Guitar, ProgramFamily::Bass, ProgramFamily::Keys}) {
        for (const auto& patch : patches) {
            const auto chain = rack::prepare_program_chain(family, patch, 48000);
            // The outer result says the request was valid, the inner one whether it gave a chain.
            ASSERT_TRUE(chain.has_value());
            EXPECT_FALSE(chain->has_value());
        }
    }
}

} // namespace

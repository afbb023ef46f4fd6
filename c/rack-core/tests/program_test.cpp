#include <gtest/gtest.h>

#include <string>

#include "rack/bass/program.hpp"

namespace {

TEST(ProgramName, DirectAndUserSourcesAreAlwaysValid) {
    EXPECT_TRUE(rack::is_valid_program_name(rack::DirectPatch{}));
    EXPECT_TRUE(rack::is_valid_program_name(rack::UserPatch{}));
}

TEST(ProgramName, FactoryNamesNeedOneTo128BytesWithoutControlCharacters) {
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"Studio DI", true},
        {std::string(128, 'a'), true},
        {std::string(126, 'a') + "\xC3\xA9", true}, // 128 bytes, 127 characters
        {std::string(129, 'a'), false},
        {"", false},
        {"Tab\there", false},
        {"Next\xC2\x85line", false}, // U+0085
        {"Del\x7f", false},
        {"C1 end \xC2\x9F", false}, // U+009F
        {"Nbsp\xC2\xA0ok", true},   // U+00A0 is the first allowed after the C1 block
        {"bad \xFF byte", false},
        {" ", true}, // blank is allowed: only control characters are refused
    };
    for (const auto& c : cases)
        EXPECT_EQ(rack::is_valid_program_name(rack::FactoryPatch{c.name}), c.valid) << c.name;
}

} // namespace

/*
 * Exercises how program lists and the active preset are read through IUnitInfo. Two fake objects
 * live on the stack: one answers only FUnknown, the other also answers IUnitInfo from public
 * fields that a test fills before it calls a reader. The readers take a component and a
 * controller, so a test decides which side holds the interface by where it passes each fake.
 * Afterwards the plain `refs` counters show whether the references taken were given back. The last
 * test goes through a shared hosted instance instead of the fakes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "vst3/vst.hpp"
#include "vst3_host/com/text.hpp"
#include "vst3_host/runtime/programs.hpp"

namespace {

using namespace vst3_host;

/// An object that answers no interface beyond FUnknown.
class Plain : public vst3::FUnknown {
public:
    // The out pointer is cleared first, so a refused interface leaves null behind. A granted one
    // costs a reference that the caller has to release.
    vst3::tresult queryInterface(const char* id, void** obj) noexcept override {
        *obj = nullptr;
        if (vst3::uid_equals(id, vst3::FUnknown::iid)) {
            ++refs;
            *obj = this;
            return vst3::kResultOk;
        }
        return vst3::kNoInterface;
    }
    // Counting is all that happens here: reaching zero deletes nothing, because the tests own
    // these objects on the stack and read `refs` after the call.
    vst3::uint32 addRef() noexcept override { return static_cast<vst3::uint32>(++refs); }
    vst3::uint32 release() noexcept override { return static_cast<vst3::uint32>(--refs); }
    // Starts at 1 for the test's own reference, so a reader that releases what it took leaves it
    // at 1.
    int refs = 1;
};

/// A program list read from plain fields; attributes are keyed by "<index>/<attribute>".
class Programs final : public vst3::IUnitInfo {
public:
    vst3::tresult queryInterface(const char* id, void** obj) noexcept override {
        *obj = nullptr;
        if (vst3::uid_equals(id, vst3::FUnknown::iid) ||
            vst3::uid_equals(id, vst3::IUnitInfo::iid)) {
            ++refs;
            *obj = static_cast<vst3::IUnitInfo*>(this);
            return vst3::kResultOk;
        }
        return vst3::kNoInterface;
    }
    vst3::uint32 addRef() noexcept override { return static_cast<vst3::uint32>(++refs); }
    vst3::uint32 release() noexcept override { return static_cast<vst3::uint32>(--refs); }
    vst3::int32 getUnitCount() noexcept override { return 1; }
    vst3::tresult getUnitInfo(vst3::int32, vst3::UnitInfo&) noexcept override {
        return vst3::kResultFalse;
    }
    vst3::int32 getProgramListCount() noexcept override { return list_count; }
    vst3::tresult getProgramListInfo(vst3::int32 index,
                                     vst3::ProgramListInfo& info) noexcept override {
        // Index 0 is the one list that answers, whatever `list_count` says; clearing
        // `list_info_ok` makes even that one fail.
        if (index != 0 || !list_info_ok)
            return vst3::kResultFalse;
        info.id = list_id;
        write_string128("Presets", info.name);
        // Three names with no extras report 3 programs; no names with 8193 extras report 8193
        // without storing any text.
        info.program_count = static_cast<vst3::int32>(names.size()) + extra_count;
        return vst3::kResultOk;
    }
    vst3::tresult getProgramName(vst3::ProgramListID id, vst3::int32 index,
                                 vst3::String128 name) noexcept override {
        if (id != list_id)
            return vst3::kInvalidArgument;
        // A negative index turns into a huge size_t, so it takes the generated-name branch and
        // cannot read in front of the vector.
        const auto i = static_cast<std::size_t>(index);
        if (i >= names.size())
            write_string128("P" + std::to_string(index), name);
        else if (names[i] == "!fail")
            return vst3::kResultFalse;
        else
            write_string128(names[i], name);
        return vst3::kResultOk;
    }
    // Index 2 and attribute "Category" look up "2/Category". The list id is ignored, and a missing
    // key fails without touching `value`.
    vst3::tresult getProgramInfo(vst3::ProgramListID, vst3::int32 index, vst3::CString attribute,
                                 vst3::String128 value) noexcept override {
        const auto found = attributes.find(std::to_string(index) + "/" + attribute);
        if (found == attributes.end())
            return vst3::kResultFalse;
        write_string128(found->second, value);
        return vst3::kResultOk;
    }
    vst3::tresult hasProgramPitchNames(vst3::ProgramListID, vst3::int32) noexcept override {
        return vst3::kResultFalse;
    }
    vst3::tresult getProgramPitchName(vst3::ProgramListID, vst3::int32, vst3::int16,
                                      vst3::String128) noexcept override {
        return vst3::kResultFalse;
    }
    vst3::UnitID getSelectedUnit() noexcept override { return 0; }
    vst3::tresult selectUnit(vst3::UnitID) noexcept override { return vst3::kResultFalse; }
    vst3::tresult getUnitByBus(vst3::MediaType, vst3::BusDirection, vst3::int32, vst3::int32,
                               vst3::UnitID&) noexcept override {
        return vst3::kResultFalse;
    }
    vst3::tresult setUnitProgramData(vst3::int32, vst3::int32, vst3::IBStream*) noexcept override {
        return vst3::kResultFalse;
    }

    int refs = 1;
    vst3::int32 list_count = 1;
    bool list_info_ok = true;
    // Handed out in the list info and demanded back by getProgramName, so a reader that passes
    // another id gets no names.
    vst3::int32 list_id = 7;
    std::vector<std::string> names;
    vst3::int32 extra_count = 0; // programs beyond `names`, named "P<index>"
    std::map<std::string, std::string> attributes;
};

// Program 1 refuses its name and is left out, but the next entry keeps its own index 2 instead of
// closing the gap. The last field is true for "user" and false for "Users", so a category that
// merely begins with the word does not count.
TEST(ProgramList, ReadsNamesCategoriesAndSkipsUnreadableNames) {
    Programs programs;
    programs.names = {"Warm Pad", "!fail", "Bright \xC3\xA9"};
    programs.attributes = {{"0/Category", "user"}, {"2/Category", "Users"}};
    Plain component;
    const auto entries = read_program_list(&component, &programs, 100);
    ASSERT_TRUE(entries);
    EXPECT_EQ(*entries, (std::vector<ProgramEntry>{{"Warm Pad", "user", 0, 7, true},
                                                   {"Bright \xC3\xA9", "Users", 2, 7, false}}));
    EXPECT_EQ(programs.refs, 1); // the IUnitInfo reference is given back
    EXPECT_EQ(component.refs, 1);
}

// The unit info sits on the component here, and both a controller without the interface and a null
// controller must fall through to it.
TEST(ProgramList, ComponentIsAskedWhenTheControllerHasNoUnitInfo) {
    Programs programs;
    programs.names = {"Only"};
    Plain controller;
    const auto entries = read_program_list(&programs, &controller, 100);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].name, "Only");
    EXPECT_EQ(read_program_list(&programs, nullptr, 100)->size(), 1u);

    Plain neither;
    // With the interface on neither side the result is a successful empty list, not an error.
    EXPECT_TRUE(read_program_list(&neither, &controller, 100)->empty());
    EXPECT_FALSE(find_unit_info(&neither, nullptr));
    EXPECT_EQ(controller.refs, 1);
}

// Both fakes have a name to offer, so an empty result can come only from the list count or from
// the refused list info.
TEST(ProgramList, NoListOrAFailingListInfoGivesNothing) {
    Programs none;
    none.names = {"A"};
    none.list_count = 0;
    EXPECT_TRUE(read_program_list(nullptr, &none, 100)->empty());
    Programs failing;
    failing.names = {"A"};
    failing.list_info_ok = false;
    EXPECT_TRUE(read_program_list(nullptr, &failing, 100)->empty());
}

TEST(ProgramList, ProgramCountBeyondTheMaximumFails) {
    Programs programs;
    programs.extra_count = 8193;
    // The whole list is refused rather than cut at the maximum, and the error carries the count
    // that was reported.
    const auto refused = read_program_list(nullptr, &programs, max_listed_programs);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "VST3 controller reported an unsupported program count of 8193");
    // The same object under a higher maximum is read whole: 8193 programs end at index 8192, whose
    // generated name is "P8192".
    const auto all =
        read_program_list(nullptr, &programs, std::numeric_limits<std::int32_t>::max());
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 8193u);
    EXPECT_EQ(all->back().name, "P8192");
    EXPECT_EQ(all->back().index, 8192u);
}

// The maximum is the largest count still listed: a list of exactly that many is read whole.
TEST(ProgramList, AListOfExactlyTheMaximumIsRead) {
    Programs programs;
    programs.extra_count = 3;
    const auto all = read_program_list(nullptr, &programs, 3);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 3u);
    // One program more than the maximum of 3 turns the same call into an error.
    programs.extra_count = 4;
    const auto refused = read_program_list(nullptr, &programs, 3);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "VST3 controller reported an unsupported program count of 4");
}

TEST(ActivePresetRead, AttributeValues) {
    using K = ActivePreset::Kind;
    // Accepted are digits with an optional plus sign up to 8191, and "-1" for no preset.
    // Everything else gives a default ActivePreset, including a leading space, trailing letters
    // and a number too large for 64 bits.
    const struct {
        const char* value;
        ActivePreset expected;
    } cases[] = {
        {"+12", {K::index, 12}},
        {"0", {K::index, 0}},
        {"8191", {K::index, 8191}},
        {"-1", {K::no_preset, 0}},
        {"8192", {}},
        {"-2", {}},
        {"12a", {}},
        {"", {}},
        {"+", {}},
        {" 12", {}},
        {"99999999999999999999", {}},
        {"+-1", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_active_preset(c.value), c.expected) << '"' << c.value << '"';
        // `names` stays empty, so the list reports zero programs, yet the attribute of program 0
        // must still be read.
        Programs programs;
        programs.attributes = {{"0/TarnelActivePreset", c.value}};
        EXPECT_EQ(read_active_preset(nullptr, &programs), c.expected) << '"' << c.value << '"';
    }
}

TEST(ActivePresetRead, MissingInterfaceOrAttributeIsNotReported) {
    Plain plain;
    EXPECT_EQ(read_active_preset(&plain, &plain), ActivePreset{});
    Programs programs; // no attribute
    // A failed attribute lookup must release the interface as well, which the count of 1 below
    // confirms.
    EXPECT_EQ(read_active_preset(&programs, nullptr), ActivePreset{});
    EXPECT_EQ(programs.refs, 1);
}

TEST(ProgramList, HostedInstanceReadsThroughTheLockAndTheProbeRefusesTooMany) {
    auto shared = vst3_test::share("separate_programs");
    const auto listed = plugin_program_list(shared);
    ASSERT_EQ(listed.size(), 8192u); // 8193 programs, one without a readable name
    // Program 1 is the unreadable one: the second entry already has index 2, and the last of the
    // 8192 entries has index 8192.
    EXPECT_EQ(listed[0], (ProgramEntry{"Program 0", "User", 0, 3, true}));
    EXPECT_EQ(listed[1], (ProgramEntry{"Program 2", "Bass", 2, 3, false}));
    EXPECT_EQ(listed.back().index, 8192u);
    EXPECT_EQ(active_preset_index(shared), (ActivePreset{ActivePreset::Kind::index, 12}));

    // Unlike the read through `shared` above, this call applies a maximum, so the same 8193
    // programs are an error here.
    const auto probed = list_instance_programs(shared.locked().plugin);
    ASSERT_FALSE(probed);
    EXPECT_EQ(probed.error().message(),
              "VST3 controller reported an unsupported program count of 8193");

    auto plain = vst3_test::share("separate");
    EXPECT_TRUE(plugin_program_list(plain).empty());
    EXPECT_EQ(active_preset_index(plain), ActivePreset{});
}

} // namespace

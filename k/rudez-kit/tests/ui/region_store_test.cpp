/*
 * Exercises nested regions, the typed data store and the state file that carries persisted entries
 * from one run to the next. The region tests build a tree of scopes inside one frame and check
 * there what passes down (tags, style, flags) and what comes back up (the space used). The store
 * tests keep temporary values, found by id and type, apart from persisted ones, held as text with
 * a type prefix. The file tests save through one Context and load through another, or write the
 * file by hand.
 */
#include "rudez/ui/harness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace rudez {
namespace {

TEST(Regions, TagsAreSeenByDescendantsAndTheNearestWins) {
    Harness h;
    h.frame({}, [](Ui& ui) {
        ui.set_tag<int>("scope", std::make_shared<const int>(1));
        ui.scope({}, [](Ui& a) {
            a.scope({}, [](Ui& b) {
                b.scope({}, [](Ui& c) {
                    ASSERT_NE(c.find_tag<int>("scope"), nullptr);
                    EXPECT_EQ(*c.find_tag<int>("scope"), 1);         // three levels inside
                    EXPECT_EQ(c.find_tag<double>("scope"), nullptr); // typed
                    EXPECT_EQ(c.find_tag<int>("other"), nullptr);
                });
                // Set only after the first child of b has run, so that child still found the outer
                // 1 while the next one finds 2. Moved above the first child, this would make its
                // check for 1 fail.
                b.set_tag<int>("scope", std::make_shared<const int>(2));
                b.scope({}, [](Ui& c) { EXPECT_EQ(*c.find_tag<int>("scope"), 2); });
            });
            EXPECT_EQ(*a.find_tag<int>("scope"), 1); // a child's tag does not leak upwards
        });
    });
}

TEST(Regions, StyleIsCopiedOnWriteAndInherited) {
    Harness h;
    h.frame({}, [](Ui& ui) {
        // Pointer equality tells whether a region still uses the very same style object. Writing
        // through style_mut must give inner its own copy, leaving this object and its colour to
        // the outer region.
        const auto shared = ui.style_ptr();
        EXPECT_EQ(shared, ui.ctx().style());
        ui.scope({}, [&](Ui& inner) {
            inner.style_mut().visuals.selection.bg_fill = Color32::hex(0xFF0000);
            EXPECT_NE(inner.style_ptr(), shared);
            inner.scope({}, [](Ui& deeper) {
                EXPECT_EQ(deeper.style().visuals.selection.bg_fill, Color32::hex(0xFF0000));
            });
        });
        EXPECT_EQ(ui.style_ptr(), shared);
        EXPECT_NE(shared->visuals.selection.bg_fill, Color32::hex(0xFF0000));
    });
}

TEST(Regions, LayoutAdvancesAndChildrenAllocateWhatTheyUsed) {
    Harness h;
    h.frame({}, [](Ui& ui) {
        const float gap = ui.style().spacing.item_spacing.y;
        const Rect a = ui.allocate_space({100.0f, 20.0f});
        const Rect b = ui.allocate_space({50.0f, 10.0f});
        EXPECT_EQ(b.min.y, a.max.y + gap);
        Rect row_used;
        UiOptions across;
        across.layout = Layout::LeftToRight;
        ui.scope(across, [&](Ui& row) {
            const Rect x = row.allocate_space({30.0f, 12.0f});
            const Rect y = row.allocate_space({30.0f, 16.0f});
            EXPECT_EQ(y.min.y, x.min.y);
            EXPECT_GT(y.min.x, x.max.x);
            row_used = row.min_rect();
        });
        // A row is as high as its tallest item: 12 and 16 points give 16.
        EXPECT_EQ(row_used.height(), 16.0f);
        EXPECT_EQ(ui.cursor().y, row_used.max.y + gap);
        // Inherited flags.
        UiOptions disabled;
        disabled.disabled = true;
        ui.scope(disabled, [](Ui& off) {
            EXPECT_FALSE(off.is_enabled());
            off.scope({}, [](Ui& inner) { EXPECT_FALSE(inner.is_enabled()); });
        });
        UiOptions sizing;
        sizing.sizing_pass = true;
        ui.scope(sizing, [](Ui& measuring) {
            EXPECT_TRUE(measuring.is_sizing_pass());
            EXPECT_FALSE(measuring.is_visible());
            EXPECT_FALSE(measuring.painter().is_visible());
        });
    });
}

// A region widened to a width (a popup as wide as its control, say) reaches that far from its
// left edge, both in the space it may use and in what it counts as used; a narrower width, or
// no width at all, changes nothing.
TEST(Regions, MinimumWidthWidensFromTheLeftEdge) {
    Harness h;
    h.frame({}, [](Ui& ui) {
        UiOptions options;
        // 60 points wide at first. A minimum of 200 from the left edge at 100 puts the right edge
        // at 300.
        options.max_rect = Rect{{100.0f, 50.0f}, {160.0f, 300.0f}};
        ui.scope(options, [](Ui& region) {
            region.allocate_space({20.0f, 10.0f});
            region.set_min_width(200.0f);
            EXPECT_EQ(region.max_rect().max.x, 300.0f);
            EXPECT_EQ(region.min_rect().max.x, 300.0f);
            EXPECT_EQ(region.min_rect().min.x, 100.0f);
            // 150 would end at 250, short of the 300 already reached. NaN is in the list because
            // every ordered comparison with it is false, so a careless maximum could let it into
            // the rectangle.
            for (const float narrower : {150.0f, 0.0f, -5.0f, std::nanf("")}) {
                region.set_min_width(narrower);
                EXPECT_EQ(region.max_rect().max.x, 300.0f) << narrower;
                EXPECT_EQ(region.min_rect().max.x, 300.0f) << narrower;
            }
        });
    });
}

TEST(DataStore, TypedTemporaryEntries) {
    DataStore store;
    const Id id = Id::make("x");
    store.insert_temp<int>(id, 7);
    store.insert_temp<std::string>(id, "seven");
    ASSERT_NE(store.get_temp<int>(id), nullptr);
    EXPECT_EQ(*store.get_temp<int>(id), 7);
    EXPECT_EQ(*store.get_temp<std::string>(id), "seven");
    EXPECT_EQ(store.get_temp<double>(id), nullptr);
    // Finds the 7 and returns a reference to it, so the sum is 8; a freshly inserted zero would
    // give 1.
    store.get_temp_or_insert<int>(id) += 1;
    EXPECT_EQ(*store.get_temp<int>(id), 8);
    store.remove_temp<int>(id);
    EXPECT_EQ(store.get_temp<int>(id), nullptr);
    EXPECT_NE(store.get_temp<std::string>(id), nullptr);
}

TEST(DataStore, PersistedEntriesReadBackOnlyAsTheirType) {
    DataStore store;
    const Id id = Id::make("rudez.language.selection");
    store.insert_persisted<std::string>(id, "es");
    EXPECT_EQ(store.get_persisted<std::string>(id), "es");
    EXPECT_FALSE(store.get_persisted<bool>(id)); // not readable as another type: absent
    // Unlike temporary entries, an id has one persisted text whatever its type: loading i:12
    // replaces the string, which is then absent.
    store.load_persisted_text(id, "i:12");
    EXPECT_FALSE(store.get_persisted<std::string>(id));
    EXPECT_EQ(store.get_persisted<std::int64_t>(id), 12);
    // The whole text must be a number: the 12 before the x is not accepted.
    store.load_persisted_text(id, "i:12x");
    EXPECT_FALSE(store.get_persisted<std::int64_t>(id));
}

// Gives each test a new folder under /tmp and removes it with its contents afterwards. TearDown
// also runs when SetUp fails; dir_ is then empty and nothing is removed.
class StateFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/rudez-state-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(StateFile, PersistedEntriesSurviveARestart) {
    const auto path = dir_ / "app" / "interface.ini";
    const Id selection = Id::make("rudez.language.selection");
    const Id odd = Id::make("odd");
    {
        // The first Harness is gone before the second loads, so the second can find these entries
        // only in the file.
        Harness first;
        first.frame({}, [](Ui&) {});
        first.ctx().data().insert_persisted<std::string>(selection, "es");
        // These characters could be taken for part of the file's id=text lines, so the text must
        // be escaped on saving and restored on loading.
        first.ctx().data().insert_persisted<std::string>(odd, "two\nlines \\ and = signs");
        first.ctx().data().insert_temp<int>(selection, 3); // temporary: never saved
        ASSERT_TRUE(first.ctx().save_state(path));
    }
    // Saving writes a file beside the target and renames it into place; none may be left over
    // after success.
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
    Harness second;
    ASSERT_TRUE(second.ctx().load_state(path));
    EXPECT_EQ(second.ctx().data().get_persisted<std::string>(selection), "es");
    EXPECT_EQ(second.ctx().data().get_persisted<std::string>(odd), "two\nlines \\ and = signs");
    EXPECT_EQ(second.ctx().data().get_temp<int>(selection), nullptr);
}

TEST_F(StateFile, MissingIsEmptyAndUnsafeFilesAreRefused) {
    Harness h;
    EXPECT_TRUE(h.ctx().load_state(dir_ / "none.ini"));
    // Opening a fifo for reading can block until a writer comes, so the load must refuse it
    // instead of waiting.
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    auto fifo = h.ctx().load_state(dir_ / "fifo");
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error().message(),
              "interface state file " + (dir_ / "fifo").string() + ": not a regular file");
    {
        std::ofstream big(dir_ / "big.ini");
        big << std::string(state_file_limit + 1, 'x');
    }
    auto large = h.ctx().load_state(dir_ / "big.ini");
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().reason, "larger than 4 MiB");
    // A file of exactly the limit is still read.
    {
        std::ofstream full(dir_ / "full.ini");
        full << std::string(state_file_limit, 'x');
    }
    EXPECT_TRUE(h.ctx().load_state(dir_ / "full.ini"));
}

TEST_F(StateFile, SaveFailuresNameThePathAndTheReason) {
    Harness h;
    h.frame({}, [](Ui&) {});
    h.ctx().data().insert_persisted<std::string>(Id::make("k"), "v");
    // One obstacle for each case below: a plain file where a folder is needed, a folder in the
    // place of the file written first, and a folder with content at the target itself.
    std::ofstream(dir_ / "plain") << "x";
    std::filesystem::create_directories(dir_ / "busy.ini.tmp");
    std::filesystem::create_directories(dir_ / "taken.ini" / "inside");
    struct Case {
        std::filesystem::path path;
        std::string reason;
    };
    const Case cases[] = {
        {dir_ / "plain" / "interface.ini", "Not a directory"}, // the folder cannot be made
        {dir_ / "busy.ini", "could not be written"},           // the file beside is a folder
        {dir_ / "taken.ini", "Is a directory"},                // cannot be renamed over
    };
    for (const Case& c : cases) {
        auto saved = h.ctx().save_state(c.path);
        ASSERT_FALSE(saved) << c.path;
        EXPECT_EQ(saved.error().message(),
                  "interface state file " + c.path.string() + ": " + c.reason);
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "taken.ini" / "inside"));
}

TEST_F(StateFile, EmptyTextHasNoEntries) {
    Harness h;
    h.ctx().data().insert_persisted<std::string>(Id::make("k"), "v");
    // The view has length 0 but points at a real header, so a reader that ignores the length would
    // see text. The entry inserted before is gone afterwards: loading replaces the persisted
    // entries and does not add to them.
    h.ctx().load_state_text(std::string_view("[Rudez][Data]", 0)); // not terminated after it
    EXPECT_TRUE(h.ctx().data().persisted_texts().empty());
}

TEST_F(StateFile, BrokenLinesAreSkipped) {
    {
        std::ofstream file(dir_ / "state.ini");
        // An id is 16 lower-case hex digits: the characters either side of each digit range
        // ('/' ':' '`' 'g') are not digits.
        file << "[Rudez][Data]\n"
                "00000000000000zz=s:bad id\n"
                "000000000000000/=s:slash\n"
                "000000000000000:=s:colon\n"
                "000000000000000`=s:backtick\n"
                "000000000000000g=s:g\n"
                "0000000000000001=s:trailing \\\n"
                "0000000000000002=s:\xff\xfe\n"
                "0000000000000004=s:unknown \\q escape\n"
                "0000000000000003=s:kept\n"
                "00000000000a09f0=\n"
                "0000000000000005=cr\\rlf\\n\n"
                "0000000000000006:s:no equals sign\n"
                "short=s:x\n";
    }
    Harness h;
    // Bad lines neither fail the load nor stop it: entry 3 comes after eight of them.
    ASSERT_TRUE(h.ctx().load_state(dir_ / "state.ini"));
    // The store keeps the text unparsed, so entries 5 and a09f0 stay although they have no type
    // prefix. Entry 5 has its escapes decoded to a carriage return and a line feed. The id a09f0
    // uses the first and last digit of both ranges, 0 to 9 and a to f.
    const std::map<Id, std::string> want = {
        {Id{3}, "s:kept"}, {Id{5}, "cr\rlf\n"}, {Id{0xa09f0}, ""}};
    EXPECT_EQ(h.ctx().data().persisted_texts(), want);
}

TEST(StateFilePath, FollowsTheDataHome) {
    const char* saved_xdg = std::getenv("XDG_DATA_HOME");
    const char* saved_home = std::getenv("HOME");
    // Copied because setenv and unsetenv may invalidate what getenv returned. The environment
    // belongs to the whole process, so both variables are put back at the end; the checks are
    // EXPECTs, which do not leave the test before that.
    const std::string keep_xdg = saved_xdg ? saved_xdg : "",
                      keep_home = saved_home ? saved_home : "";
    setenv("HOME", "/home/u", 1);
    setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(state_file_path("org.example.app"),
              std::filesystem::path("/data/org.example.app/interface.ini"));
    setenv("XDG_DATA_HOME", "relative", 1); // ignored: not absolute
    EXPECT_EQ(state_file_path("app"),
              std::filesystem::path("/home/u/.local/share/app/interface.ini"));
    // HOME still gives a base folder here, so each refusal is due to the name, which must be one
    // real path component.
    for (const char* bad : {"", ".", "..", "a/b"})
        EXPECT_FALSE(state_file_path(bad)) << bad;
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    EXPECT_FALSE(state_file_path("app"));
    if (saved_xdg)
        setenv("XDG_DATA_HOME", keep_xdg.c_str(), 1);
    if (saved_home)
        setenv("HOME", keep_home.c_str(), 1);
}

} // namespace
} // namespace rudez

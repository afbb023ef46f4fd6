/*
 * Runs the import of sibling presets against real files in a temporary folder, from the folder
 * lookup through the scan and the digest lookup to the background loader. Fixture tests write
 * preset files first and then call one of these layers, which finds the folder through an
 * environment variable or is handed a path. The environment belongs to the whole process, so each
 * change is scoped and undone when its guard dies. Files are matched to programs by the digest of
 * their exact bytes, so expected digests are computed from the same text that was written.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "bass/import/scan.hpp"
#include "rack/bass/import.hpp"
#include "rack/bass/loader.hpp"
#include "rack/bass/program_chain.hpp"

namespace {

namespace fs = std::filesystem;
using rack::ProgramFamily;

// The name goes into the JSON unescaped, so a caller must pass it already escaped. Doubled braces
// are literal braces to fmt. Equal arguments give equal bytes, which lets a test rebuild a file's
// digest from its name.
std::string preset(std::string_view name, int schema = 1) {
    return fmt::format(R"({{"schemaVersion":{},"name":"{}","modules":{{}},)"
                       R"("master":{{"level_db":0,"limiter":true}}}})",
                       schema, name);
}

base::Sha256Digest digest_of(std::string_view bytes) {
    return base::sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

/// Sets (or clears, with nullptr) an environment variable for the scope.
class ScopedVariable {
public:
    // Only the pointer to the name is kept, so it must outlive the guard; string literals do.
    ScopedVariable(const char* name, const char* value) : name_(name) {
        // The old value is copied before the change, because setenv may invalidate the pointer
        // that getenv returned.
        if (const char* old = std::getenv(name))
            old_ = old;
        // An empty string sets the variable to empty, which is a different case from nullptr,
        // which removes it.
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    // Empty when the variable did not exist, so that the destructor removes it again instead of
    // leaving it set to an empty string.
    std::optional<std::string> old_;
};

/// A temporary PUMMARO_DATA_HOME with its preset folder.
class PresetFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "rack-import-XXXXXX").string();
        // mkdtemp writes the final name over the X characters in place, so the path may be copied
        // to root_ only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        folder_ = root_ / "Tarnel Software" / "Pummaro" / "presets";
        fs::create_directories(folder_);
        // The variable names the root, not the preset folder: the lookup appends the remaining
        // levels itself.
        home_.emplace("PUMMARO_DATA_HOME", root_.c_str());
    }
    void TearDown() override {
        // The variable is restored before the tree it points to is deleted.
        home_.reset();
        fs::remove_all(root_);
    }
    void write(const std::string& name, std::string_view bytes) const {
        // The temporary stream closes at the end of the statement, so the bytes can be read by the
        // time this returns. Binary mode keeps sizes and digests exact.
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
    }
    // Starts with an empty digest set and a stop flag that stays false, so each call scans the
    // whole folder and drops only duplicates within that call.
    [[nodiscard]] rack::ProgramList import_bass() const {
        rack::DigestSet seen;
        const std::atomic<bool> stop{false};
        rack::ProgramList out;
        rack::import_sibling_presets(ProgramFamily::Bass, seen, stop, out);
        return out;
    }
    [[nodiscard]] static std::vector<std::string> names(const rack::ProgramList& list) {
        std::vector<std::string> out;
        for (const auto& p : list)
            out.push_back(p.name);
        return out;
    }

    fs::path root_;
    fs::path folder_;
    std::optional<ScopedVariable> home_;
};

TEST(SiblingPresetSource, FoldersSuffixesAndTheRelativeVariable) {
    const ScopedVariable xdg("XDG_DATA_HOME", "/data/user");
    {
        // A relative path is ignored, and the lookup falls back to the XDG variable set above.
        const ScopedVariable relative("PUMMARO_DATA_HOME", "relative/path");
        const auto bass = rack::sibling_preset_source(ProgramFamily::Bass);
        ASSERT_TRUE(bass);
        EXPECT_EQ(bass->folder, "/data/user/Tarnel Software/Pummaro/presets");
        EXPECT_EQ(bass->suffix, ".pmpreset.json");
        // 512 * 1024 bytes; the keys limit below is 32 * 1024 * 1024.
        EXPECT_EQ(bass->max_file_bytes, 524288u);
    }
    {
        const ScopedVariable absolute("DRILLET_DATA_HOME", "/opt/drillet");
        const auto guitar = rack::sibling_preset_source(ProgramFamily::Guitar);
        ASSERT_TRUE(guitar);
        EXPECT_EQ(guitar->folder, "/opt/drillet/Tarnel Software/Drillet/presets");
        EXPECT_EQ(guitar->suffix, ".dlpreset.json");
    }
    const auto keys = rack::sibling_preset_source(ProgramFamily::Keys);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->folder, "/data/user/sonnardpack/presets");
    EXPECT_EQ(keys->suffix, ".tnpreset");
    EXPECT_EQ(keys->max_file_bytes, 33554432u);
    {
        // An empty XDG variable counts as unset, so the path is built from HOME.
        const ScopedVariable no_xdg("XDG_DATA_HOME", "");
        const ScopedVariable home("HOME", "/home/ann");
        EXPECT_EQ(rack::sibling_preset_source(ProgramFamily::Keys)->folder,
                  "/home/ann/.local/share/sonnardpack/presets");
        // The three HOME guards nest and unwind in reverse: the last restores the unset state,
        // this one restores /home/ann, and the first restores the value from before the test.
        const ScopedVariable no_home("HOME", nullptr);
        EXPECT_FALSE(rack::sibling_preset_source(ProgramFamily::Keys));
        // A relative home names no folder, as for the interface state file.
        const ScopedVariable relative_home("HOME", "home/ann");
        EXPECT_FALSE(rack::sibling_preset_source(ProgramFamily::Keys));
    }
}

TEST_F(PresetFolder, SuffixCaseLinksDuplicatesAndOrder) {
    // Written before a-first but expected after it: the order comes from file names, not from
    // creation.
    write("b-second.pmpreset.json", preset("Second"));
    write("a-first.PMPRESET.JSON", preset("First"));
    write("c-copy.pmpreset.json", preset("First")); // same bytes as a-first
    write("d-other.json", preset("Wrong suffix"));
    write("target.txt", preset("Linked"));
    // The target lacks the suffix, so its program could be listed only by following the link.
    fs::create_symlink(folder_ / "target.txt", folder_ / "e-link.pmpreset.json");
    // Opening a fifo for reading normally blocks until a writer appears, so a scan that did this
    // would hang the test.
    ASSERT_EQ(mkfifo((folder_ / "f-fifo.pmpreset.json").c_str(), 0600), 0);
    fs::create_directory(folder_ / "g-dir.pmpreset.json");

    const auto programs = import_bass();
    EXPECT_EQ(names(programs), (std::vector<std::string>{"First", "Second"}));
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_EQ(programs[0].patch, rack::PatchSource{rack::UserPatch{digest_of(preset("First"))}});
}

TEST_F(PresetFolder, FileSizesAtAndPastTheLimit) {
    // The size must be at least the length of the preset text, or resize would cut the JSON short.
    const auto padded = [](std::string_view name, std::size_t size) {
        std::string text = preset(name);
        text.resize(size, ' '); // white space may follow the document
        return text;
    };
    write("a-empty.pmpreset.json", "");
    // The limit is inclusive: 524288 bytes are listed, one more byte is not.
    write("b-at-limit.pmpreset.json", padded("At limit", 524288));
    write("c-past-limit.pmpreset.json", padded("Past limit", 524289));
    EXPECT_EQ(names(import_bass()), (std::vector<std::string>{"At limit"}));
}

TEST_F(PresetFolder, NamesThatCannotBeShown) {
    write("a.pmpreset.json", preset("   "));
    // The file holds a backslash and an n, which the JSON parser turns into a real line break
    // inside the name.
    write("b.pmpreset.json", preset("Two\\nlines"));
    write("c.pmpreset.json", preset(std::string(256, 'n')));
    write("d.pmpreset.json", preset(std::string(257, 'n')));
    write("e.pmpreset.json", preset(" Padded ")); // kept exactly as written
    write("f.pmpreset.json", "{broken");
    write("g.pmpreset.json", preset("Future", 2));
    EXPECT_EQ(names(import_bass()), (std::vector<std::string>{std::string(256, 'n'), " Padded "}));
}

TEST_F(PresetFolder, OnlyTheBassFamilyListsPrograms) {
    write("a.pmpreset.json", preset("Bass"));
    rack::DigestSet seen;
    const std::atomic<bool> stop{false};
    rack::ProgramList out;
    // Both families share one root here, since their folders differ below it.
    const ScopedVariable drillet("DRILLET_DATA_HOME", root_.c_str());
    fs::create_directories(root_ / "Tarnel Software" / "Drillet" / "presets");
    std::ofstream(root_ / "Tarnel Software" / "Drillet" / "presets" / "a.dlpreset.json")
        << preset("Guitar");
    rack::import_sibling_presets(ProgramFamily::Guitar, seen, stop, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(seen.size(), 1u); // read and digested, but not a program
    EXPECT_FALSE(rack::preset_program_name(ProgramFamily::Keys, preset("Keys")));
    EXPECT_EQ(rack::preset_program_name(ProgramFamily::Bass, preset("Bass")), "Bass");
}

TEST_F(PresetFolder, AStopFlagEndsTheScanAtTheNextFile) {
    write("a.pmpreset.json", preset("A"));
    write("b.pmpreset.json", preset("B"));
    rack::DigestSet seen;
    // Set before the scan begins, yet one digest is recorded: the flag takes effect after a file
    // is read, and that file is not listed.
    const std::atomic<bool> stop{true};
    rack::ProgramList out;
    rack::import_sibling_presets(ProgramFamily::Bass, seen, stop, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(seen.size(), 1u); // one file read, then the scan ended
}

TEST_F(PresetFolder, TheByteBudgetSkipsFilesItNoLongerCovers) {
    // The budget of 250 falls to 150 and then 50. The 60 bytes of c do not fit and cost nothing,
    // so the 50 bytes of d use up the rest exactly.
    write("a.pmpreset.json", std::string(100, 'a'));
    write("b.pmpreset.json", std::string(100, 'b'));
    write("c.pmpreset.json", std::string(60, 'c')); // past the budget
    write("d.pmpreset.json", std::string(50, 'd')); // smaller: still fits
    rack::DigestSet seen;
    std::vector<std::string> visited;
    rack::import::scan_preset_folder(
        folder_.string(), ".pmpreset.json",
        {.entries = 8192, .candidates = 4096, .file_bytes = 512, .total_bytes = 250}, seen,
        [&](const rack::import::ScannedFile& file) {
            visited.push_back(file.name);
            // Returning false lets the scan go on to the next file.
            return false;
        });
    EXPECT_EQ(visited,
              (std::vector<std::string>{"a.pmpreset.json", "b.pmpreset.json", "d.pmpreset.json"}));
}

TEST_F(PresetFolder, EntryAndCandidateLimits) {
    // Each file has different content, so none is dropped as a duplicate, and the 50 bytes in
    // total stay far below the byte limits.
    for (char c = 'a'; c <= 'e'; ++c)
        write(fmt::format("{}.pmpreset.json", c), std::string(10, c));
    const auto visit_count = [&](std::size_t entries, std::size_t candidates) {
        // A new set for each call; digests kept from an earlier call would make the same files
        // count as duplicates.
        rack::DigestSet seen;
        std::size_t n = 0;
        rack::import::scan_preset_folder(
            folder_.string(), ".pmpreset.json",
            {.entries = entries, .candidates = candidates, .file_bytes = 512, .total_bytes = 1024},
            seen, [&](const rack::import::ScannedFile&) {
                ++n;
                return false;
            });
        return n;
    };
    EXPECT_EQ(visit_count(8192, 5), 5u);
    EXPECT_EQ(visit_count(8192, 4), 4u);
    EXPECT_EQ(visit_count(4, 4096), 4u); // "." and ".." are not entries
    EXPECT_EQ(visit_count(5, 4096), 5u);
}

TEST_F(PresetFolder, AFifoOrALinkSwappedInIsSkippedAtOnce) {
    const std::string fifo = (folder_ / "swapped.pmpreset.json").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Passed by reference and reduced only by a successful read, by exactly the number of bytes
    // read; both refusals leave it at 1000.
    std::uint64_t budget = 1000;
    // Calls the reader directly, without the folder listing, as if the path had changed its kind
    // after being listed.
    EXPECT_FALSE(rack::import::read_preset_candidate(fifo, 512, budget));
    EXPECT_EQ(budget, 1000u);
    write("real.json", preset("Real"));
    const std::string link = (folder_ / "link.pmpreset.json").string();
    fs::create_symlink(folder_ / "real.json", link);
    EXPECT_FALSE(rack::import::read_preset_candidate(link, 512, budget));
    const auto bytes =
        rack::import::read_preset_candidate((folder_ / "real.json").string(), 512, budget);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, preset("Real"));
    EXPECT_EQ(budget, 1000u - preset("Real").size());
}

TEST_F(PresetFolder, ResolvingByDigest) {
    write("a-broken.pmpreset.json", "{\"schemaVersion\":1,");
    write("b-future.pmpreset.json", preset("Future", 2));
    // The digest is taken over raw bytes, so a file that does not parse is still found, and its
    // parse error is what comes back.
    const auto broken = rack::resolve_sibling_program(ProgramFamily::Bass,
                                                      digest_of("{\"schemaVersion\":1,"), 48000);
    ASSERT_FALSE(broken.has_value());
    EXPECT_NE(broken.error().message().find(" at line 1, column "), std::string::npos)
        << broken.error().message();
    const auto future = rack::prepare_program_chain(
        ProgramFamily::Bass, rack::UserPatch{digest_of(preset("Future", 2))}, 48000);
    ASSERT_FALSE(future.has_value());
    EXPECT_EQ(future.error().message(),
              "rack preset schema version 2 is not supported (expected 1)");
    const auto none = rack::prepare_program_chain(ProgramFamily::Bass,
                                                  rack::UserPatch{digest_of("other")}, 48000);
    // Two layers: the outer value says that nothing failed, the empty inner one that no file has
    // this digest.
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    // Other families read no documents, so even a broken file resolves to nothing.
    const ScopedVariable drillet("DRILLET_DATA_HOME", root_.c_str());
    fs::create_directories(root_ / "Tarnel Software" / "Drillet" / "presets");
    std::ofstream(root_ / "Tarnel Software" / "Drillet" / "presets" / "a.dlpreset.json")
        << "{broken";
    const auto guitar = rack::prepare_program_chain(ProgramFamily::Guitar,
                                                    rack::UserPatch{digest_of("{broken")}, 48000);
    ASSERT_TRUE(guitar.has_value());
    EXPECT_FALSE(guitar->has_value());
}

// Polls for about 10 seconds (2000 * 5 ms) and then returns the current list even if nothing was
// published, so a caller that depends on the imports must check published() itself.
std::shared_ptr<const rack::ProgramList> wait_published(const rack::LocalProgramsLoader& loader) {
    for (int i = 0; i < 2000 && !loader.published(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return loader.programs();
}

TEST_F(PresetFolder, TheLoaderShowsTheFactoryProgramsThenTheImports) {
    write("b.pmpreset.json", preset("Bravo"));
    write("a.pmpreset.json", preset("Alpha"));
    const auto loader = rack::spawn_local_programs_loader(ProgramFamily::Bass);
    ASSERT_TRUE(loader->has_thread());
    const auto first = loader->programs();
    // The thread may finish before this line runs, so either the 44 factory programs alone or an
    // already published list is accepted.
    ASSERT_TRUE(first->size() == 44u || loader->published());
    const auto list = wait_published(*loader);
    ASSERT_TRUE(loader->published());
    // Publishing can come shortly before the thread ends, so its end is awaited separately.
    // has_thread() stays true even then.
    for (int i = 0; i < 2000 && loader->running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(loader->running());
    EXPECT_TRUE(loader->has_thread());
    // 44 factory programs at indexes 0 to 43, then the two imports in file name order, though b
    // was written first.
    ASSERT_EQ(list->size(), 46u);
    EXPECT_EQ((*list)[0].name, "Studio DI");
    EXPECT_EQ((*list)[0].patch, rack::PatchSource{rack::FactoryPatch{"Studio DI"}});
    EXPECT_EQ((*list)[43].name, "Fretless Horizon");
    EXPECT_EQ((*list)[44].name, "Alpha");
    EXPECT_EQ((*list)[45].name, "Bravo");
}

TEST_F(PresetFolder, GuitarAndKeysLoadersListNothing) {
    for (const auto family : {ProgramFamily::Guitar, ProgramFamily::Keys}) {
        const auto loader = rack::spawn_local_programs_loader(family);
        EXPECT_TRUE(loader->programs()->empty());
        EXPECT_TRUE(wait_published(*loader)->empty());
    }
}

TEST_F(PresetFolder, DroppingTheLoaderMidScanStopsIt) {
    // Different names give different digests, so all 64 files are real work for the scan that the
    // drop interrupts.
    for (int i = 0; i < 64; ++i)
        write(fmt::format("{:03}.pmpreset.json", i), preset(fmt::format("P{}", i)));
    std::shared_ptr<const rack::ProgramList> list;
    {
        const auto loader = rack::spawn_local_programs_loader(ProgramFamily::Bass);
        // The shared pointer keeps this list alive after the loader is gone.
        list = loader->programs();
    } // the drop sets the flag and joins
    // Only a lower bound, because the list may have been taken before or after the imports were
    // published.
    ASSERT_GE(list->size(), 44u);
    EXPECT_EQ((*list)[0].name, "Studio DI");
}

} // namespace

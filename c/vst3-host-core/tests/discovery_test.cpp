#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "test_support.hpp"
#include "vst3_host/bundle/discovery.hpp"
#include "vst3_host/bundle/layout.hpp"

namespace {

using namespace vst3_host;
using namespace std::chrono_literals;
using vst3_test::TempDir;
namespace fs = std::filesystem;

const ProbeLauncher launcher{OSTINEL_VST3_PROBE_CHILD, 10s};

// A bundle built from the test plug-in with a script of its own.
fs::path make_bundle(const fs::path& folder, const std::string& file_name,
                     const std::string& script) {
    const fs::path b = folder / file_name;
    const std::string stem = fs::path(file_name).stem().string();
    fs::create_directories(b / "Contents" / "x86_64-linux");
    fs::create_directories(b / "Contents" / "Resources");
    fs::copy_file(OSTINEL_VST3_TEST_MODULE, b / "Contents" / "x86_64-linux" / (stem + ".so"));
    std::ofstream(b / "Contents" / "Resources" / "script.txt") << script;
    return b;
}

std::string one_class(const std::string& uid, const std::string& name) {
    return "class " + uid + "|Audio Module Class|" + name + "|Test Vendor|1|Fx\n";
}

void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "";
}

TEST(SearchRoots, OrderAndOmissions) {
    EXPECT_EQ(search_roots_for(fs::path("/home/u"), fs::path("/opt/o/bin/ostinel")),
              (std::vector<fs::path>{"/home/u/.vst3", "/usr/local/lib/vst3", "/usr/lib/vst3",
                                     "/opt/o/bin/plugins"}));
    EXPECT_EQ(search_roots_for(std::nullopt, std::nullopt),
              (std::vector<fs::path>{"/usr/local/lib/vst3", "/usr/lib/vst3"}));
}

TEST(SearchRoots, HomeFromTheEnvironment) {
    const char* saved = std::getenv("HOME");
    const std::string before = saved ? saved : "";
    ::setenv("HOME", "/tmp/someone", 1);
    const auto roots = vst3_search_roots();
    ASSERT_FALSE(roots.empty());
    EXPECT_EQ(roots.front(), fs::path("/tmp/someone/.vst3"));
    // An empty or missing HOME falls back to the password database's home, never to "/.vst3".
    // Without a home there either, the user's root is left out.
    const passwd* user = ::getpwuid(::getuid());
    const fs::path from_database =
        user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] != '\0'
            ? fs::path(user->pw_dir) / ".vst3"
            : fs::path("/usr/local/lib/vst3");
    ::setenv("HOME", "", 1);
    EXPECT_EQ(vst3_search_roots().front(), from_database);
    ::unsetenv("HOME");
    EXPECT_EQ(vst3_search_roots().front(), from_database);
    if (saved != nullptr)
        ::setenv("HOME", before.c_str(), 1);
}

TEST(CompanionPath, FromTheExecutablesGrandparent) {
    EXPECT_EQ(companion_plugin_path_for("/opt/o/bin/ostinel", "ostinel", "Pummaro"),
              fs::path("/opt/o/lib/ostinel/plugins/Pummaro.vst3"));
    EXPECT_EQ(companion_plugin_path_for("/bin/ostinel", "ostinel", "Pummaro"),
              fs::path("/lib/ostinel/plugins/Pummaro.vst3"));
    EXPECT_EQ(companion_plugin_path_for("/ostinel", "ostinel", "Pummaro"), std::nullopt);
    EXPECT_TRUE(companion_plugin_path("ostinel", "Pummaro").has_value());
}

TEST(BundleKinds, ExtensionsIgnoreAsciiCase) {
    TempDir dir;
    fs::create_directories(dir.path() / "A.VST3");
    fs::create_directories(dir.path() / "b.vst");
    touch(dir.path() / "m.SO");
    touch(dir.path() / "n.Vst3");
    touch(dir.path() / "o.txt");
    EXPECT_TRUE(is_bundle_directory(dir.path() / "A.VST3"));
    EXPECT_FALSE(is_bundle_directory(dir.path() / "b.vst"));
    EXPECT_FALSE(is_bundle_directory(dir.path() / "n.Vst3"));
    EXPECT_TRUE(is_module_file(dir.path() / "m.SO"));
    EXPECT_TRUE(is_module_file(dir.path() / "n.Vst3"));
    EXPECT_FALSE(is_module_file(dir.path() / "o.txt"));
    EXPECT_FALSE(is_module_file(dir.path() / "A.VST3"));
}

TEST(BundleCandidates, WalkRules) {
    TempDir dir;
    const fs::path home = dir.path() / "home" / ".vst3";
    fs::create_directories(home / "Vendor" / "In Vendor.vst3" / "Contents" / "inner.vst3");
    fs::create_directories(home / "1" / "2" / "3" / "4" / "Deep4.vst3");
    fs::create_directories(home / "1" / "2" / "3" / "4" / "5" / "Deep5.vst3");
    fs::create_directories(home / "CAPS.VST3");
    touch(home / "loose.so");
    touch(home / "sub" / "nested.so");
    touch(home / "notes.txt");
    const fs::path root_bundle = dir.path() / "Root.vst3";
    fs::create_directories(root_bundle / "Contents" / "x86_64-linux");
    touch(root_bundle / "Contents" / "x86_64-linux" / "other.so");

    EXPECT_EQ(
        find_bundle_candidates({home}),
        (std::vector<fs::path>{home / "1" / "2" / "3" / "4" / "Deep4.vst3", home / "CAPS.VST3",
                               home / "Vendor" / "In Vendor.vst3", home / "loose.so"}));
    // A root that is itself a bundle yields that bundle and nothing else.
    EXPECT_EQ(find_bundle_candidates({root_bundle}), std::vector<fs::path>{root_bundle});
    // Unreadable or missing roots are skipped without a word.
    EXPECT_EQ(find_bundle_candidates({dir.path() / "missing", root_bundle}),
              std::vector<fs::path>{root_bundle});
}

TEST(BundleCandidates, ABundleReachedTwiceIsProbedFromTheFirstRoot) {
    TempDir dir;
    const fs::path home = dir.path() / "home";
    const fs::path system = dir.path() / "system";
    const fs::path b = make_bundle(home, "Shared.vst3", one_class(std::string(32, '1'), "S"));
    fs::create_directories(system);
    fs::create_directory_symlink(b, system / "Linked.vst3");
    EXPECT_EQ(find_bundle_candidates({home, system}), std::vector<fs::path>{b});
    EXPECT_EQ(find_bundle_candidates({system, home}),
              std::vector<fs::path>{system / "Linked.vst3"});
}

TEST(ScanBundles, FirstDeclarationWinsAndNamesSortCaseInsensitively) {
    TempDir dir;
    const fs::path first = dir.path() / "first";
    const fs::path second = dir.path() / "second";
    const std::string uid_a(32, 'a');
    make_bundle(first, "b.vst3", one_class(uid_a, "beta"));
    make_bundle(first, "c.vst3", one_class(std::string(32, 'c'), "Alpha"));
    make_bundle(second, "a.vst3",
                one_class(uid_a, "duplicate") + one_class(std::string(32, 'd'), "alpha"));
    make_bundle(second, "broken.vst3", "crash ModuleEntry\n");

    const ScanResult result = scan_bundles({first, second}, launcher);
    std::vector<std::string> names;
    for (const auto& d : result.descriptors)
        names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "beta"}));
    EXPECT_EQ(result.descriptors[2].bundle_path, first / "b.vst3");
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_TRUE(result.failures[0].starts_with((second / "broken.vst3").string() +
                                               ": VST3 scanner exited with "))
        << result.failures[0];
}

TEST(ScanBundles, UnicodeNamesSortByFullLowerCase) {
    EXPECT_EQ(unicode_lowercase("ÄBC Ünïcode İ"), "äbc ünïcode i\xCC\x87");
    EXPECT_EQ(unicode_lowercase("ΣΑΣ ΣΑΣ."), "σας σας.");
    EXPECT_EQ(unicode_lowercase("Σ"), "σ");
    EXPECT_EQ(unicode_lowercase("bad \xff byte"), "bad \xff byte");
}

// The ASCII fast path ends at U+007F: from U+0080 on a character keeps its multi-byte form, so
// the lower-cased name stays valid UTF-8 (a single byte 0x80 or 0xC0 would not be).
TEST(ScanBundles, LowerCaseKeepsCharactersPastAsciiAsUtf8) {
    struct Case {
        const char* text;
        const char* lower;
    };
    const Case cases[] = {
        {"Z\x7F", "z\x7F"},         // the last ASCII character: one byte
        {"A\xC2\x80", "a\xC2\x80"}, // the first character past ASCII: two bytes, kept
        {"\xC3\x80", "\xC3\xA0"},   // a capital past ASCII still lower-cases
        {"@[`{", "@[`{"},           // the neighbours of A-Z and a-z are left alone
    };
    for (const Case& c : cases) {
        const std::string lower = unicode_lowercase(c.text);
        EXPECT_EQ(lower, c.lower) << c.text;
        EXPECT_TRUE(base::is_valid_utf8(lower)) << c.text;
    }
}

// Capital sigma takes the final form only at the end of a word: after a cased letter (looking
// back through apostrophes, periods and combining marks) and with no cased letter following.
// Plug-in names sort by this lower case, so a wrong form reorders the list a user sees.
TEST(ScanBundles, CapitalSigmaLowerCasesToFinalFormOnlyAtWordEnd) {
    struct Case {
        const char* text;
        const char* lower;
    };
    const Case cases[] = {
        {"a\xCE\xA3", "a\xCF\x82"},                   // after the first lower-case letter
        {"z\xCE\xA3", "z\xCF\x82"},                   // after the last one
        {"A\xCE\xA3", "a\xCF\x82"},                   // after the first capital
        {"Z\xCE\xA3 z", "z\xCF\x82 z"},               // after the last one; a space ends the word
        {"a\xCE\xA3z", "a\xCF\x83z"},                 // inside a word
        {"\xCE\xA3z", "\xCF\x83z"},                   // at the start of a word
        {"1\xCE\xA3", "1\xCF\x83"},                   // a digit is not a letter
        {"a'\xCE\xA3", "a'\xCF\x82"},                 // looks back through an apostrophe
        {"a.\xCE\xA3", "a.\xCF\x82"},                 // ... a period
        {"a\xCC\x80\xCE\xA3", "a\xCC\x80\xCF\x82"},   // ... the first combining mark
        {"a\xCD\xAF\xCE\xA3", "a\xCD\xAF\xCF\x82"},   // ... and the last one
        {"a\xCE\xA3\xCC\x80z", "a\xCF\x83\xCC\x80z"}, // and forward through a mark
        {"a\xCE\xA3\xCC\x80", "a\xCF\x82\xCC\x80"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unicode_lowercase(c.text), c.lower) << c.text;
}

TEST(BundleLayout, ModuleWithAnotherNameIsFound) {
    TempDir dir;
    const fs::path b = dir.path() / "Named.vst3";
    fs::create_directories(b / "Contents" / "x86_64-linux");
    touch(b / "Contents" / "x86_64-linux" / "readme.txt");
    touch(b / "Contents" / "x86_64-linux" / "Other.SO");
    const auto module = resolve_bundle_module(b);
    ASSERT_TRUE(module) << module.error().message();
    EXPECT_EQ(*module, b / "Contents" / "x86_64-linux" / "Other.SO");
}

TEST(BundleLayout, BuildInformationSchemaMustMatchExactly) {
    TempDir dir;
    const auto with = [&](const std::string& json) {
        const fs::path b = dir.path() / "B.vst3";
        fs::create_directories(b / "Contents" / "Resources");
        std::ofstream(b / "Contents" / "Resources" / "build.json") << json;
        return read_bundle_build_info(b);
    };
    EXPECT_EQ(with(R"({"schema":"tarnel.vst3-bundle.v1","product":"pummaro"})"), "pummaro");
    EXPECT_EQ(with(R"({"schema":"tarnel.vst3-bundle.v2","product":"pummaro"})"), std::nullopt);
    EXPECT_EQ(with(R"({"schema":"tarnel.vst3-bundle.v1","product":7})"), std::nullopt);
    EXPECT_EQ(read_bundle_build_info(dir.path() / "none.vst3"), std::nullopt);
}

} // namespace

/*
 * Exercises the out-of-process VST3 scan from three sides: the JSON reply, the launcher that
 * starts a child and reads its answer, and the child modes themselves. Data runs from a plug-in
 * module in the child, through an encoded reply over a socket on the child's standard input, to a
 * decoder that yields class descriptors or a ScanError. Expected texts and bytes are mostly pinned
 * whole, so a change of wording or key order on either side shows up here. Tests that alter
 * process-wide state such as descriptor 0, signal actions or resource limits do so in a forked
 * process, so the rest of the run is unaffected.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_support.hpp"
#include "vst3_host/bundle/probe.hpp"
#include "vst3_host/bundle/reply.hpp"
#include "vst3_host/probe/child.hpp"

namespace {

using namespace vst3_host;
using namespace std::chrono_literals;
using vst3_test::bundle;
using vst3_test::module_of;
using vst3_test::TempDir;
namespace fs = std::filesystem;

// The build supplies this path as a macro; the launchers and the commands below both use it.
const fs::path probe_child = OSTINEL_VST3_PROBE_CHILD;

// Probes expected to answer get a generous limit (a loaded machine starts processes slowly);
// those expected to time out get the short one.
ProbeLauncher test_launcher() {
    return ProbeLauncher{probe_child, 10s};
}
ProbeLauncher short_launcher() {
    // The limit is printed in the expected texts ("timed out after 300ms"), so changing it means
    // changing those strings too.
    return ProbeLauncher{probe_child, 300ms};
}

// Runs the probe executable with the arguments exactly as given and returns the raw reply, with no
// decoding, so tests can check bytes. The empty braces leave the command without a standard input
// of its own.
std::expected<std::string, ScanError> run_child(std::vector<std::string> args,
                                                ProbeLauncher launcher = test_launcher()) {
    return run_probe(launcher, ProbeCommand{probe_child, std::move(args), {}});
}

// Lets a test compare against an expected error without first checking for one: an unexpected
// success gives "(success)" and a readable mismatch, where calling error() on a result that holds
// a value would be undefined.
std::string error_text(const auto& result) {
    return result ? std::string("(success)") : result.error().message();
}

// Reads up to the end of the stream without asking for a size, which suits /proc files that report
// a length of 0. A file that cannot be opened gives an empty string, and the process checks
// further down rely on that.
std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- reply encoding and reading ---------------------------------------------------------------

TEST(ProbeReply, EncodesCompactlyWithKeysInOrder) {
    // The first class covers quote escaping and a present product id. The second covers empty
    // texts, which stay as "", and an absent id, which is written as null instead of dropping the
    // key.
    const std::vector<FactoryClass> classes = {
        {"0a1b2c3d4e5f60718293a4b5c6d7e8f9", "Bass \"Amp\"", "Maker", "1.0", "Fx|Amp", "pummaro"},
        {"00000000000000000000000000000001", "Plain", "V", "", "", std::nullopt},
    };
    EXPECT_EQ(encode_probe_reply(classes),
              R"({"version":1,"result":{"Ok":[{"uid":"0a1b2c3d4e5f60718293a4b5c6d7e8f9",)"
              R"("name":"Bass \"Amp\"","vendor":"Maker","version":"1.0","sub_categories":"Fx|Amp",)"
              R"("tarnel_product_id":"pummaro"},{"uid":"00000000000000000000000000000001",)"
              R"("name":"Plain","vendor":"V","version":"","sub_categories":"",)"
              R"("tarnel_product_id":null}]}})");
    EXPECT_EQ(encode_probe_reply(std::vector<FactoryClass>{}),
              R"({"version":1,"result":{"Ok":[]}})");
    // The line break in the error leaves as the two characters \n inside the JSON string, so the
    // reply stays on one line.
    EXPECT_EQ(encode_probe_reply(std::unexpected(std::string("no\nway"))),
              R"({"version":1,"result":{"Err":"no\nway"}})");
    // Preset keys mix two styles, listId and isUser here against sub_categories in the class
    // reply, and whoever reads the reply depends on that exact spelling.
    const std::vector<PresetEntry> presets = {{0, 3, "Warm", "User", true}};
    EXPECT_EQ(encode_presets_reply(presets),
              R"({"version":1,"result":{"Ok":{"presets":[{"index":0,"listId":3,"name":"Warm",)"
              R"("category":"User","isUser":true}]}}})");
}

TEST(ProbeReply, SizeLimitKeepsExactlyFourMebibytes) {
    // The limit is inclusive: a reply of exactly that many bytes passes unchanged, and one more
    // byte replaces the whole text with a short Err reply. Cutting it off instead would leave
    // broken JSON and hide the reason.
    const std::string exact(probe_reply_limit, 'x');
    EXPECT_EQ(limit_probe_reply(exact), exact);
    EXPECT_EQ(
        limit_probe_reply(exact + "x"),
        R"({"version":1,"result":{"Err":"VST3 factory metadata exceeds the reply size limit"}})");
}

TEST(ProbeReply, DecodesObjectsArraysAndAbsentProductIds) {
    // One class per accepted form: a positional array in field order, an object without the
    // product id key, and an object with that key set to null. The last two must both decode to
    // nullopt. The space in front and the newline behind check that surrounding whitespace is
    // tolerated.
    const auto decoded = decode_probe_reply(
        R"( {"version":1,"result":{"Ok":[["00000000000000000000000000000001","A","V","1","Fx",)"
        R"("p"],{"uid":"00000000000000000000000000000002","name":"B","vendor":"V",)"
        R"("version":"","sub_categories":""},{"uid":"00000000000000000000000000000003",)"
        R"("name":"C","vendor":"V","version":"","sub_categories":"","tarnel_product_id":null}]}})"
        "\n");
    ASSERT_TRUE(decoded) << error_text(decoded);
    ASSERT_EQ(decoded->size(), 3u);
    EXPECT_EQ((*decoded)[0].tarnel_product_id, "p");
    EXPECT_EQ((*decoded)[1].tarnel_product_id, std::nullopt);
    EXPECT_EQ((*decoded)[2].tarnel_product_id, std::nullopt);
    // The outer reply may be positional as well, with the version first and the result second.
    const auto as_array = decode_probe_reply(R"([1,{"Ok":[]}])");
    ASSERT_TRUE(as_array) << error_text(as_array);
    EXPECT_TRUE(as_array->empty());
}

TEST(ProbeReply, ReaderRules) {
    // The five required fields without their braces, so that a case can append an unknown key and
    // be refused for that key alone, not for a missing field.
    const std::string cls = R"("uid":"00000000000000000000000000000001","name":"A","vendor":"V",)"
                            R"("version":"","sub_categories":"")";
    // An expected error ending in ": " is a prefix whose remaining text is left open; any other
    // must match the whole message.
    struct Case {
        std::string bytes;
        std::string error;
    };
    // Two version cases sit on an edge: 256 is one past the accepted 255, and 1.0 is refused
    // although it equals 1, because it is not written as an integer. The last case is a
    // well-formed reply carrying the child's own error, so it gets the "inspection failed" prefix
    // and not the "invalid reply" one.
    const std::vector<Case> cases = {
        {"", "invalid VST3 scanner reply: "},
        {R"({"version":2,"result":{"Ok":[]}})",
         "invalid VST3 scanner reply: unsupported version 2"},
        {R"({"version":1,"result":{"Ok":[{)" + cls + R"(,"extra":1}]}})",
         "invalid VST3 scanner reply: unknown field `extra`, expected one of `uid`, `name`, "
         "`vendor`, `version`, `sub_categories`, `tarnel_product_id`"},
        {R"({"version":1,"version":1,"result":{"Ok":[]}})",
         "invalid VST3 scanner reply: duplicate field `version`"},
        {R"({"result":{"Ok":[]}})", "invalid VST3 scanner reply: missing field `version`"},
        {R"({"version":1,"result":{"Ok":[{"uid":"00000000000000000000000000000001"}]}})",
         "invalid VST3 scanner reply: missing field `name`"},
        {R"({"version":1,"result":"Ok"})", "invalid VST3 scanner reply: invalid type: a string, "
                                           "expected an object with one key, `Ok` or `Err`, for "
                                           "`result`"},
        {R"({"version":1,"result":{"Ok":[],"Err":"x"}})",
         "invalid VST3 scanner reply: invalid type: an object of another size, expected an "
         "object with one key, `Ok` or `Err`, for `result`"},
        {R"({"version":1,"result":{"Maybe":[]}})",
         "invalid VST3 scanner reply: unknown variant `Maybe`, expected `Ok` or `Err`"},
        {R"({"version":256,"result":{"Ok":[]}})",
         "invalid VST3 scanner reply: invalid value for `version`: expected an integer from 0 to "
         "255"},
        {R"({"version":1.0,"result":{"Ok":[]}})",
         "invalid VST3 scanner reply: invalid value for `version`: expected an integer from 0 to "
         "255"},
        {R"({"version":1,"result":{"Ok":[]}} x)", "invalid VST3 scanner reply: "},
        {R"([1])", "invalid VST3 scanner reply: invalid length 1, expected struct Reply with 2 "
                   "elements"},
        {R"({"version":1,"result":{"Err":"VST3 bundle not found at /x"}})",
         "VST3 factory inspection failed: VST3 bundle not found at /x"},
    };
    for (const Case& c : cases) {
        const auto decoded = decode_probe_reply(c.bytes);
        ASSERT_FALSE(decoded) << c.bytes;
        EXPECT_TRUE(decoded.error().message().starts_with(c.error))
            << c.bytes << "\n  gave " << decoded.error().message();
        // Without this second comparison a message with extra text at its end would still pass the
        // prefix check above.
        if (!c.error.ends_with(": ")) {
            EXPECT_EQ(decoded.error().message(), c.error) << c.bytes;
        }
    }
}

// Builds a valid reply of count identical classes. They share one UID, so the test that accepts
// 4096 of them also shows that repeated UIDs are neither merged nor refused.
std::string reply_with_classes(std::size_t count) {
    std::vector<FactoryClass> classes(
        count, FactoryClass{"00000000000000000000000000000001", "A", "V", "", "", std::nullopt});
    return encode_probe_reply(classes);
}

TEST(ProbeReply, AtMost4096ClassesBecomeDescriptors) {
    // The reply holds neither paths nor a category: the two paths are the caller's arguments,
    // copied into the descriptors, and the category is filled in while parsing.
    const auto accepted = parse_probe_reply(reply_with_classes(4096), "/b.vst3", "/b.so");
    ASSERT_TRUE(accepted) << error_text(accepted);
    EXPECT_EQ(accepted->size(), 4096u);
    EXPECT_EQ((*accepted)[0].bundle_path, "/b.vst3");
    EXPECT_EQ((*accepted)[0].module_path, "/b.so");
    EXPECT_EQ((*accepted)[0].category, "Audio Module Class");
    // At 125 bytes a class, 4097 classes take about half a mebibyte, far below the reply size
    // limit, so it is the count that refuses this reply.
    const auto refused = parse_probe_reply(reply_with_classes(4097), "/b.vst3", "/b.so");
    EXPECT_EQ(error_text(refused), "invalid VST3 scanner reply: too many classes");
    // "xyz" is a perfectly good JSON string, so the failure comes from reading it as a UID and not
    // from the reply's structure.
    const auto bad_uid = parse_probe_reply(
        R"({"version":1,"result":{"Ok":[["xyz","A","V","","",null]]}})", "/b.vst3", "/b.so");
    EXPECT_EQ(error_text(bad_uid), "invalid VST3 scanner reply: invalid VST3 UID string: xyz");
    // The UID's own error is kept inside the reply's: the scan shows both texts, one prefix each.
    ASSERT_FALSE(bad_uid);
    const auto* invalid = std::get_if<scan_error::InvalidReply>(&bad_uid.error().kind);
    ASSERT_NE(invalid, nullptr);
    const HostError* uid = invalid->detail.get<HostError>();
    ASSERT_NE(uid, nullptr);
    EXPECT_TRUE(std::holds_alternative<host_error::InvalidUid>(uid->kind));
}

// ---- the parent's launcher --------------------------------------------------------------------

bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(ProbeChannel, OwnedDescriptorsCloseOnceAndHoldNoneAfterwards) {
    int ends[2] = {-1, -1};
    // The raw numbers stay in ends after the handles take them over, which is what lets the test
    // ask later whether each one was closed.
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    OwnedFd read_end(ends[0]);
    OwnedFd write_end(ends[1]);
    EXPECT_EQ(OwnedFd().get(), -1);

    // Moving hands the descriptor over and leaves nothing to close behind.
    OwnedFd moved(std::move(read_end));
    EXPECT_EQ(read_end.get(), -1);
    EXPECT_EQ(moved.get(), ends[0]);

    // Assigning over a handle closes what it held.
    OwnedFd target(std::move(write_end));
    // target held ends[1] and now takes ends[0]: the old descriptor must be closed here, since no
    // other handle refers to it any more.
    target = std::move(moved);
    EXPECT_FALSE(is_open(ends[1]));
    EXPECT_EQ(target.get(), ends[0]);
    EXPECT_EQ(moved.get(), -1);

    target.reset();
    EXPECT_FALSE(is_open(ends[0]));
    EXPECT_EQ(target.get(), -1) << "a reset handle holds no descriptor";
    target.reset(); // nothing left to close
    EXPECT_EQ(target.get(), -1);

    // Released, the descriptor is the caller's and stays open when the handle goes.
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    {
        // The two handles leave the scope together: owner has given up ends[0] and must not touch
        // it, while closes still holds ends[1] and must close it. The second serves as the control
        // for the first.
        OwnedFd owner(ends[0]);
        EXPECT_EQ(owner.release(), ends[0]);
        EXPECT_EQ(owner.get(), -1);
        OwnedFd closes(ends[1]);
    }
    EXPECT_TRUE(is_open(ends[0]));
    EXPECT_FALSE(is_open(ends[1]));
    ::close(ends[0]);
}

TEST(ProbeChannel, ConnectsTheParentToTheChildsStandardInput) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[1]);
    // The command starts with a pipe end as its standard input, to show that opening the channel
    // replaces what was there: the command receives the child's end and the call returns the
    // parent's.
    ProbeCommand command{probe_child, {}, OwnedFd(ends[0])};
    auto parent = open_scan_channel(command);
    ASSERT_TRUE(parent) << parent.error().message();
    // This also depends on order. New descriptors take the lowest free number, so if the old input
    // were closed before the channel was opened, ends[0] could be in use again and look open.
    EXPECT_FALSE(is_open(ends[0])) << "the command's former standard input is closed";
    const int child = command.standard_input.get();
    ASSERT_GE(child, 0);
    EXPECT_NE(child, parent->get());
    // Both ends are close-on-exec, so a program started elsewhere in the process does not inherit
    // them. A stray copy of the child's end would keep the parent from ever seeing the end of the
    // stream.
    for (const int fd : {parent->get(), child})
        EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << fd;
    // The parent must be able to look for data without being held up, while the child's end blocks
    // so that a large reply waits for room instead of failing halfway. The two ends have separate
    // status flags, so one can differ from the other.
    EXPECT_EQ(::fcntl(parent->get(), F_GETFL) & O_NONBLOCK, O_NONBLOCK);
    EXPECT_EQ(::fcntl(child, F_GETFL) & O_NONBLOCK, 0);

    // What the child writes, the parent reads; with nothing written, a read does not block.
    std::string reply;
    // An empty channel counts as success and leaves the reply untouched. Later reads append to the
    // same string, so a reply may arrive in pieces.
    ASSERT_TRUE(read_probe_reply(parent->get(), reply));
    EXPECT_EQ(reply, "");
    ASSERT_EQ(::write(child, "ok", 2), 2);
    ASSERT_TRUE(read_probe_reply(parent->get(), reply));
    EXPECT_EQ(reply, "ok");
    // The end of the stream keeps what came before it.
    command.standard_input.reset();
    ASSERT_TRUE(read_probe_reply(parent->get(), reply));
    EXPECT_EQ(reply, "ok");
    // A channel that is not open is an I/O failure with the system's text.
    const int gone = parent->get();
    // The number is saved before the reset because the handle gives -1 afterwards; reading from
    // the saved number then fails with EBADF.
    parent->reset();
    EXPECT_EQ(error_text(read_probe_reply(gone, reply)), "VST3 scanner I/O: Bad file descriptor");
}

TEST(ProbeLauncherRun, EmptyReplyGoesToTheParser) {
    // Exit status 0 with nothing written is a success for the launcher, which does not look inside
    // the reply; refusing the empty text is left to the parser.
    const auto reply = run_child({"--test-exit", "0"});
    ASSERT_TRUE(reply) << error_text(reply);
    EXPECT_EQ(*reply, "");
    EXPECT_TRUE(error_text(parse_probe_reply(*reply, "/b", "/m"))
                    .starts_with("invalid VST3 scanner reply: "));
}

TEST(ProbeLauncherRun, BadExitsNameTheStatusOrSignal) {
    EXPECT_EQ(error_text(run_child({"--test-exit", "3"})),
              "VST3 scanner exited with exit status: 3");
    // A sanitizer's handler may turn the abort into exit status 1.
    const std::string aborted = error_text(run_child({"--test-abort"}));
    EXPECT_TRUE(aborted == "VST3 scanner exited with signal: 6" ||
                aborted == "VST3 scanner exited with exit status: 1")
        << aborted;
}

TEST(ProbeLauncherRun, ReplyLimitIsFourMebibytes) {
    // 4194304 is 4 * 1024 * 1024 and still passes; the next call writes one byte more and loses
    // the whole reply, not just the excess.
    const auto exact = run_child({"--test-write", "4194304"}, test_launcher());
    ASSERT_TRUE(exact) << error_text(exact);
    EXPECT_EQ(exact->size(), 4194304u);
    EXPECT_EQ(error_text(run_child({"--test-write", "4194305"}, test_launcher())),
              "VST3 scanner reply exceeded 4194304 bytes");
}

TEST(ProbeLauncherRun, TimeOutKillsTheChild) {
    TempDir dir;
    const fs::path pid_file = dir.path() / "pid";
    // Taken before the child starts, so the lower bound checked below covers the full limit and a
    // launcher that gives up early is caught.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(error_text(run_child({"--test-hang", pid_file.string()}, short_launcher())),
              "VST3 scan timed out after 300ms");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    // std::stoi throws on an empty file, so this step needs the child to have written its process
    // id before the 300 ms ran out.
    const pid_t pid = std::stoi(read_file(pid_file));
    // Killed and reaped: no such process is left.
    EXPECT_EQ(::kill(pid, 0), -1);
    // Signal 0 would still find a killed child that nobody had waited for, as a zombie. ESRCH
    // therefore shows that the launcher collected it as well.
    EXPECT_EQ(errno, ESRCH);
}

TEST(ProbeLauncherRun, ReplyOfAChildThatExitsWhileTheParentSleepsIsWhole) {
    // The parent may notice the exit while bytes are still waiting in the channel, so it has to
    // drain the channel before returning the reply.
    const auto reply = run_child({"--test-late", "late reply"});
    ASSERT_TRUE(reply) << error_text(reply);
    EXPECT_EQ(*reply, "late reply");
}

TEST(ProbeLauncherRun, ChildKeepsOnlyDescriptorsZeroToTwo) {
    // Opened without close-on-exec, as a careless part of the program might.
    const int leaked = ::open("/dev/null", O_RDONLY);
    // Descriptors 0 to 2 are in use in the test process, so the new one lands at 3 or above, in
    // the range the child must not inherit. Left to itself, exec would carry it across.
    ASSERT_GE(leaked, 3);
    const auto reply = run_child({"--test-fds"});
    ::close(leaked);
    ASSERT_TRUE(reply) << error_text(reply);
    // An empty reply is this mode's answer when nothing above descriptor 2 came through.
    EXPECT_EQ(*reply, "");
}

TEST(ProbeLauncherRun, MissingExecutableCannotLaunch) {
    // The system's reason must reach the parent as a launch error; otherwise a failed exec would
    // look like a scanner that ran and ended with some exit status.
    const auto reply = run_probe({"/nonexistent/ostinel", 10s},
                                 ProbeCommand{"/nonexistent/ostinel", {"--vst3-probe"}, {}});
    EXPECT_EQ(error_text(reply),
              "could not launch VST3 scanner /nonexistent/ostinel: No such file or directory");
}

// With no descriptor left to open, the channel to the child cannot be made: the scan fails with
// the system's text rather than reading an empty reply from a child never started.
TEST(ProbeLauncherRun, NoDescriptorLeftForTheChannelIsAnIoError) {
    // Runs in a forked process because the lowered limit would otherwise stop the test program
    // itself from opening files. Results 90 and 91 mark a failed setup, and 1 marks a wrong error
    // text.
    const auto outcome = vst3_test::run_in_child(
        [] {
            rlimit limit{};
            if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
                return 90;
            // A soft limit of 0 forbids new descriptors but leaves the open ones usable, so the
            // first thing to fail is the making of the channel.
            limit.rlim_cur = 0;
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                return 91;
            const auto reply = run_child({"--test-exit", "0"});
            return error_text(reply) == "VST3 scanner I/O: Too many open files" ? 0 : 1;
        },
        20'000ms);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_FALSE(outcome.signaled);
    EXPECT_EQ(outcome.value, 0);
}

TEST(LaunchProbe, ProbesABundleInAChild) {
    // Just the bundle path is given: finding the module inside it is part of the launch, which is
    // why module_path is checked as well.
    const auto found = launch_probe(test_launcher(), bundle("single"));
    ASSERT_TRUE(found) << error_text(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ((*found)[0].name, "Single Effect");
    EXPECT_EQ((*found)[0].vendor, "Test Vendor");
    EXPECT_EQ((*found)[0].module_path, module_of("single"));
    EXPECT_EQ((*found)[0].product_id, std::nullopt);
    // The counterpart of the nullopt above: this bundle carries a product id, which has to survive
    // the trip through the child and its reply.
    const auto built = launch_probe(test_launcher(), bundle("with_build_info"));
    ASSERT_TRUE(built) << error_text(built);
    ASSERT_EQ(built->size(), 1u);
    EXPECT_TRUE((*built)[0].product_id.has_value());
}

TEST(LaunchProbe, RelativePathIsMadeAbsoluteForTheChild) {
    TempDir dir;
    // The probe executable writes its arguments, one to a line, to the file named by the
    // environment variable set next, so the test sees what the child was really given.
    const fs::path log = dir.path() / "args";
    ::setenv("OSTINEL_PROBE_ARGS", log.c_str(), 1);
    const fs::path before = fs::current_path();
    // The current directory belongs to the whole process, so it is changed just for the launch.
    // The relative name resolves against it to the bundle's absolute path.
    fs::current_path(bundle("single").parent_path());
    const auto found = launch_probe(test_launcher(), "single.vst3");
    // Restored before the first assertion: a failing ASSERT returns from the test at once and
    // would leave later tests in the wrong directory.
    fs::current_path(before);
    ::unsetenv("OSTINEL_PROBE_ARGS");
    ASSERT_TRUE(found) << error_text(found);
    EXPECT_EQ((*found)[0].bundle_path, bundle("single"));
    EXPECT_EQ(read_file(log), "--vst3-probe\n" + bundle("single").string() + "\n" +
                                  module_of("single").string() + "\n");
}

TEST(LaunchProbe, Failures) {
    EXPECT_EQ(error_text(launch_probe(test_launcher(), "")),
              "VST3 scanner I/O: cannot make an empty path absolute");
    // No "inspection failed" prefix here, unlike the next case: the parent finds the missing
    // bundle itself, while a refused class count is an Err reply from the child.
    EXPECT_EQ(error_text(launch_probe(test_launcher(), "/nonexistent/x.vst3")),
              "VST3 bundle not found at /nonexistent/x.vst3");
    EXPECT_EQ(error_text(launch_probe(test_launcher(), bundle("classes_4097"))),
              "VST3 factory inspection failed: VST3 factory reported an unsupported class count "
              "of 4097");
    // A negative count has to be refused as such; converted to an unsigned number first, it would
    // turn into a huge one and the text would not say -1.
    EXPECT_EQ(error_text(launch_probe(test_launcher(), bundle("classes_negative"))),
              "VST3 factory inspection failed: VST3 factory reported an unsupported class count "
              "of -1");
    // The accepted edge, taken through the whole chain of module, child, encoded reply and parser,
    // where the earlier count test covered the parser alone.
    const auto many = launch_probe(test_launcher(), bundle("classes_4096"));
    ASSERT_TRUE(many) << error_text(many);
    EXPECT_EQ(many->size(), 4096u);
}

TEST(LaunchProbe, MisbehavingPluginsCostOneProbe) {
    // Abort, exit and hang each happen inside the child, so the test process gets an error for
    // that bundle and can go straight on to the next one.
    const std::string crashed = error_text(launch_probe(test_launcher(), bundle("crash_entry")));
    EXPECT_TRUE(crashed == "VST3 scanner exited with signal: 6" ||
                crashed == "VST3 scanner exited with exit status: 1")
        << crashed;
    EXPECT_EQ(error_text(launch_probe(test_launcher(), bundle("exit_entry"))),
              "VST3 scanner exited with exit status: 3");
    EXPECT_EQ(error_text(launch_probe(short_launcher(), bundle("hang_entry"))),
              "VST3 scan timed out after 300ms");
    // Unterminated, non-UTF-8 texts: no audio module class survives, the probe answers.
    const auto garbage = launch_probe(test_launcher(), bundle("garbage_texts"));
    ASSERT_TRUE(garbage) << error_text(garbage);
    EXPECT_TRUE(garbage->empty());
}

// ---- the child modes ------------------------------------------------------------------------

TEST(ProbeChildModes, ArgumentsThatAreNotAChildMode) {
    // The first argument must match a mode's name exactly: neither an extra byte in front nor an
    // extra letter behind will do. nullopt is distinct from every exit status, so a caller can
    // tell "not for me" from a mode that ran and failed.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"\xff--vst3-probe", "a", "b"}, {"--vst3-probes", "a", "b"}, {"--help"}};
    for (const auto& args : cases)
        EXPECT_EQ(run_probe_child(args), std::nullopt) << (args.empty() ? "" : args[0]);
}

TEST(ProbeChildModes, WrongArgumentsExitWithTwo) {
    // The probe mode takes exactly two arguments after its name and the presets mode six.
    // 18446744073709551616 is 2 to the 64th, one more than a 64-bit block size can hold. The \xff
    // entries are not valid UTF-8 and are refused in the UID and in the text after it.
    const std::vector<std::vector<std::string>> cases = {
        {"--vst3-probe"},
        {"--vst3-probe", "a"},
        {"--vst3-probe", "a", "b", "c"},
        {"--vst3-presets", "a", "b", "c", "d", "48000"},
        {"--vst3-presets", "a", "b", "c", "d", "48000", "-512"},
        {"--vst3-presets", "a", "b", "c", "d", "48000", "+"},
        {"--vst3-presets", "a", "b", "c", "d", "48000", "512x"},
        {"--vst3-presets", "a", "b", "c", "d", "48000", ""},
        {"--vst3-presets", "a", "b", "c", "d", "48000", "18446744073709551616"},
        {"--vst3-presets", "a", "b", "c", "d", "48k", "512"},
        {"--vst3-presets", "a", "b", "c", "d", "", "512"},
        {"--vst3-presets", "a", "b", "\xff", "d", "48000", "512"},
        {"--vst3-presets", "a", "b", "c", "\xff", "48000", "512"},
    };
    // Called directly in the test process. The arguments have to be judged before standard input
    // is, because an input that is not a socket gives status 1 instead of 2.
    for (const auto& args : cases)
        EXPECT_EQ(run_probe_child(args), 2) << args.size() << " " << args.back();
}

TEST(ProbeChildModes, SampleRateAndBlockSizeGrammar) {
    // Checks form alone: -1 and NaN are accepted although neither is a usable rate. The test asks
    // for a value instead of comparing one because NaN is not equal to itself.
    for (const char* ok :
         {"48000", "+44100.5", "-1", ".5", "5.", "1e3", "1E-3", "inf", "-Infinity", "NaN", "1e999"})
        EXPECT_TRUE(parse_probe_sample_rate(ok).has_value()) << ok;
    for (const char* bad : {"", "+", ".", "e3", "1e", "1e+", "0x10", "1,5", " 1", "infinit"})
        EXPECT_FALSE(parse_probe_sample_rate(bad).has_value()) << bad;
    // A number too large for a double becomes infinity and is not an error.
    EXPECT_EQ(parse_probe_sample_rate("1e999"), std::numeric_limits<double>::infinity());
    // Out of range is decided by the number's magnitude, not by the exponent's sign.
    EXPECT_EQ(parse_probe_sample_rate("-1e-999"), 0.0);
    // This is 1e-401 written without an exponent, below the smallest double, so it becomes 0.
    EXPECT_EQ(parse_probe_sample_rate("0." + std::string(400, '0') + "1"), 0.0);
    // 1e400 times 1e-5 is 1e395, still beyond the largest double of about 1.8e308. Going by the
    // negative exponent alone would wrongly give 0.
    EXPECT_EQ(parse_probe_sample_rate("1" + std::string(400, '0') + "e-5"),
              std::numeric_limits<double>::infinity());
    EXPECT_EQ(parse_probe_block_size("+512"), 512u);
    // The largest 64-bit value, 2 to the 64th minus 1, must still be accepted.
    EXPECT_EQ(parse_probe_block_size("18446744073709551615"), 18446744073709551615u);
    for (const char* bad : {"", "+", "-5", "+-5", "5 ", "0x5"})
        EXPECT_FALSE(parse_probe_block_size(bad).has_value()) << bad;
}

// The two modes' arguments for the "single" bundle: a probe, and a preset listing.
std::pair<std::vector<std::string>, std::vector<std::string>> probe_and_presets_arguments() {
    // Both sets are valid, so in the tests that use them a status 1 comes from the channel and
    // cannot be confused with the 2 for wrong arguments.
    return {{"--vst3-probe", bundle("single").string(), module_of("single").string()},
            {"--vst3-presets", bundle("single").string(), module_of("single").string(),
             "0a1b2c3d4e5f60718293a4b5c6d7e8f9", "Ostinel", "48000", "+512"}};
}

// Standard input that is not a socket: status 1, nothing written anywhere.
TEST(ProbeChildModes, StandardInputMustBeASocket) {
    TempDir dir;
    const fs::path file = dir.path() / "stdin";
    std::ofstream(file) << "";
    const auto [probe, presets] = probe_and_presets_arguments();
    for (const auto& args : {probe, presets}) {
        for (const char* input : {"file", "pipe"}) {
            // Forked because the test replaces descriptor 0. Results 90 and 91 stand for a failed
            // setup and 92 for arguments not taken as a child mode, so none of them can pass for
            // the expected 1.
            const auto outcome = vst3_test::run_in_child(
                [&] {
                    int fd = -1;
                    if (std::string(input) == "file") {
                        fd = ::open(file.c_str(), O_RDONLY);
                    } else {
                        int ends[2];
                        if (::pipe(ends) != 0)
                            return 90;
                        fd = ends[0];
                    }
                    if (fd < 0 || ::dup2(fd, 0) != 0)
                        return 91;
                    return run_probe_child(args).value_or(92);
                },
                10s);
            EXPECT_EQ(outcome.value, 1) << args[0] << " " << input;
        }
    }
    EXPECT_EQ(fs::file_size(file), 0u);
}

// Runs a child mode in a forked process whose standard input is a socket with its other end
// already closed, as a scanner that has gone leaves it, and with SIGPIPE at its default action.
vst3_test::ChildOutcome run_after_the_scanner_has_gone(const std::vector<std::string>& args,
                                                       std::chrono::milliseconds limit) {
    return vst3_test::run_in_child(
        [&] {
            ::signal(SIGPIPE, SIG_DFL);
            // ends[0] plays the scanner. Once both originals are closed, descriptor 0 is the last
            // holder of ends[1] and has no peer: reads see the end of the stream and writes fail
            // with EPIPE, which also raises SIGPIPE unless the child prevents it.
            int ends[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0 || ::dup2(ends[1], 0) != 0)
                return 90;
            ::close(ends[0]);
            ::close(ends[1]);
            return run_probe_child(args).value_or(92);
        },
        limit);
}

// A scanner that gave up and closed its end: the child's reply fails with status 1 instead of
// SIGPIPE ending it, whatever the child inherited for the signal.
TEST(ProbeChildModes, AReplyToAScannerThatHasGoneFailsWithStatusOne) {
    const auto [probe, presets] = probe_and_presets_arguments();
    for (const auto& args : {probe, presets}) {
        const auto outcome = run_after_the_scanner_has_gone(args, 10s);
        // When signaled is set, value holds the signal number and not an exit status, so this
        // check has to accompany the next one.
        EXPECT_FALSE(outcome.signaled) << args[0] << ": signal " << outcome.value;
        EXPECT_EQ(outcome.value, 1) << args[0];
    }
}

TEST(ProbeChildModes, ProbeOfABundleWithoutAudioClassesAnswersAnEmptyList) {
    TempDir dir;
    const fs::path b = dir.path() / "none.vst3";
    fs::create_directories(b / "Contents" / "x86_64-linux");
    fs::create_directories(b / "Contents" / "Resources");
    // The same test module serves many bundles; the script placed under Resources decides which
    // classes this copy reports.
    fs::copy_file(OSTINEL_VST3_TEST_MODULE, b / "Contents" / "x86_64-linux" / "none.so");
    // The temporary stream is closed at the end of the statement, so the script is completely
    // written before the child starts. Its one class is a controller, which the probe filters out,
    // and an empty list is still a success.
    std::ofstream(b / "Contents" / "Resources" / "script.txt")
        << "class 00000000000000000000000000000009|Component Controller Class|C|V|1|Fx\n";
    const auto reply = run_child(
        {"--vst3-probe", b.string(), (b / "Contents" / "x86_64-linux" / "none.so").string()});
    ASSERT_TRUE(reply) << error_text(reply);
    EXPECT_EQ(*reply, R"({"version":1,"result":{"Ok":[]}})");
}

TEST(ProbeChildModes, ProbeReplyBytes) {
    const auto reply =
        run_child({"--vst3-probe", bundle("single").string(), module_of("single").string()});
    ASSERT_TRUE(reply) << error_text(reply);
    EXPECT_EQ(*reply, R"({"version":1,"result":{"Ok":[{"uid":"0a1b2c3d4e5f60718293a4b5c6d7e8f9",)"
                      R"("name":"Single Effect","vendor":"Test Vendor","version":"1.2.3",)"
                      R"("sub_categories":"Fx|Delay","tarnel_product_id":null}]}})");
    // A module that cannot be loaded is an answer, not a crash: the child ends with status 0 and
    // sends Err, so the launcher reports success. Just the start is compared because the loader's
    // own text follows.
    const auto missing = run_child({"--vst3-probe", "/nowhere.vst3", "/nowhere.so"});
    ASSERT_TRUE(missing) << error_text(missing);
    EXPECT_TRUE(missing->starts_with(
        R"({"version":1,"result":{"Err":"failed to load VST3 library /nowhere.so: )"))
        << *missing;
}

// Takes the UID separately from the bundle so that a test can ask for a malformed one, or for a
// class the module does not have.
std::vector<std::string> presets_args(std::string_view name, std::string uid) {
    return {"--vst3-presets",
            bundle(name).string(),
            module_of(name).string(),
            std::move(uid),
            "Ostinel",
            "48000",
            "+512"};
}

TEST(ProbeChildModes, PresetsReplies) {
    TempDir dir;
    const fs::path b = dir.path() / "programs.vst3";
    fs::create_directories(b / "Contents" / "x86_64-linux");
    fs::create_directories(b / "Contents" / "Resources");
    const fs::path m = b / "Contents" / "x86_64-linux" / "programs.so";
    fs::copy_file(OSTINEL_VST3_TEST_MODULE, m);
    // The script gives a category to program 1 alone, so the reply must leave the "category" key
    // out for program 0. That differs from the class reply, where an absent product id is written
    // as null.
    std::ofstream(b / "Contents" / "Resources" / "script.txt")
        << "class 0a1b2c3d4e5f60718293a4b5c6d7e8f9|Audio Module Class|P|V|1|Instrument\n"
           "controller separate\nprograms 2\nprogram_category 1|Bass\n";
    // The UID is given in capitals while the script has it in lower case; both must name the same
    // class.
    const auto listed = run_child({"--vst3-presets", b.string(), m.string(),
                                   "0A1B2C3D4E5F60718293A4B5C6D7E8F9", "Ostinel", "44100", "+256"});
    ASSERT_TRUE(listed) << error_text(listed);
    EXPECT_EQ(*listed, R"({"version":1,"result":{"Ok":{"presets":[)"
                       R"({"index":0,"listId":3,"name":"Program 0","isUser":false},)"
                       R"({"index":1,"listId":3,"name":"Program 1","category":"Bass",)"
                       R"("isUser":false}]}}})");

    // In these three cases the child ends normally and explains itself in an Err reply, so the
    // result holds text to compare and no ScanError.
    EXPECT_EQ(*run_child(presets_args("single", "xyz")),
              R"({"version":1,"result":{"Err":"invalid VST3 UID string: xyz"}})");
    EXPECT_EQ(*run_child(presets_args("single", "00000000000000000000000000000042")),
              R"({"version":1,"result":{"Err":"VST3 class 00000000000000000000000000000042 was )"
              R"(not found in module"}})");
    EXPECT_EQ(*run_child(presets_args("separate_programs", "0a1b2c3d4e5f60718293a4b5c6d7e8f9")),
              R"({"version":1,"result":{"Err":"VST3 controller reported an unsupported program )"
              R"(count of 8193"}})");
}

TEST(ProbeChildModes, PresetsModeSurvivesPluginsThatMisbehave) {
    const std::string uid = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
    // The same three misbehaviours as for a plain probe, met while listing presets: an abort, an
    // exit with status 3 and a hang cut short by the launcher.
    const std::string crashed = error_text(run_child(presets_args("presets_crash_create", uid)));
    EXPECT_TRUE(crashed == "VST3 scanner exited with signal: 6" ||
                crashed == "VST3 scanner exited with exit status: 1")
        << crashed;
    EXPECT_EQ(error_text(run_child(presets_args("presets_exit_prepare", uid))),
              "VST3 scanner exited with exit status: 3");
    EXPECT_EQ(error_text(run_child(presets_args("presets_hang_prepare", uid), short_launcher())),
              "VST3 scan timed out after 300ms");
}

// A scanner that died before the child could bind itself to it sends no signal: the child sees
// the closed channel and ends before the plug-in can hang it.
TEST(ProbeChildModes, AChildWhoseScannerHasGoneLoadsNoPlugin) {
    const std::string uid = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
    for (const auto& args : {std::vector<std::string>{"--vst3-probe", bundle("hang_entry").string(),
                                                      module_of("hang_entry").string()},
                             presets_args("presets_hang_prepare", uid)}) {
        // Both bundles hang once their plug-in code runs, so a child that went on in spite of the
        // closed channel would use up the 20 s and be reported as timed out.
        const auto outcome = run_after_the_scanner_has_gone(args, 20s);
        EXPECT_FALSE(outcome.timed_out) << args[0];
        EXPECT_EQ(outcome.value, 1) << args[0];
    }
}

// The state letter of /proc/PID/stat; none once the process has been reaped.
std::optional<char> process_state(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The line reads "pid (name) state ...", and the name may itself contain brackets and spaces,
    // so the last ")" is the one to look for. In "42 (a) b) S 1" it is at index 8, and two further
    // on, at 10, stands the S.
    const auto name_end = stat.rfind(')');
    // A process that is gone gives an empty text, hence no bracket; the length check keeps the
    // index below within a truncated line.
    if (name_end == std::string::npos || name_end + 2 >= stat.size())
        return std::nullopt;
    return stat[name_end + 2];
}

// A scanner killed from outside while a plug-in hangs in its loader takes its probe child with
// it, in both modes, instead of leaving the child hanging for good.
TEST(ProbeChildModes, AChildStuckInAPluginEndsWithAScannerThatIsKilled) {
    const std::string uid = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";
    for (const auto& [name, args] :
         {std::pair{"hang_entry",
                    std::vector<std::string>{"--vst3-probe", bundle("hang_entry").string(),
                                             module_of("hang_entry").string()}},
          std::pair{"presets_hang_prepare", presets_args("presets_hang_prepare", uid)}}) {
        const pid_t scanner = ::fork();
        // The forked copy acts as the scanner. Its 120 s limit is well above the two 20 s waits
        // below, so its own time-out cannot be what ends the child. It leaves through _exit so
        // that it does not run the test program's cleanup.
        if (scanner == 0)
            ::_exit(run_child(args, ProbeLauncher{probe_child, 120s}) ? 0 : 1);
        ASSERT_GT(scanner, 0);
        // The probe child, once the plug-in's module is mapped in it (its code is running).
        const std::string children =
            "/proc/" + std::to_string(scanner) + "/task/" + std::to_string(scanner) + "/children";
        // The maps file lists full paths, so searching for the file name is enough.
        const std::string module = module_of(name).filename().string();
        pid_t child = 0;
        for (auto deadline = std::chrono::steady_clock::now() + 20s;
             std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(5ms)) {
            const std::string listed = read_file(children);
            // The list holds process ids separated by spaces and std::stoi takes the first; it is
            // empty until the scanner has started its child.
            child = listed.empty() ? 0 : std::stoi(listed);
            if (child > 0 && read_file("/proc/" + std::to_string(child) + "/maps").find(module) !=
                                 std::string::npos)
                break;
            // Cleared on each failed round, so running out of time leaves 0, while a child that
            // was started but never loaded the plug-in is not mistaken for a ready one.
            child = 0;
        }
        ::kill(scanner, SIGKILL);
        // The scanner is killed and collected before the assertion, so a failure there does not
        // leave it behind. SIGKILL gives it no chance to stop its child, so the child's end cannot
        // depend on the scanner's cleanup.
        int status = 0;
        ::waitpid(scanner, &status, 0);
        ASSERT_GT(child, 0) << name << ": no probe child with the plug-in loaded";
        // Ended: reaped, or a zombie waiting for whichever process adopted it.
        std::optional<char> state = process_state(child);
        // The child does not end at the very moment its scanner does, so its state is polled until
        // it is gone or a zombie, for at most 20 s.
        for (auto deadline = std::chrono::steady_clock::now() + 20s;
             state && *state != 'Z' && std::chrono::steady_clock::now() < deadline;
             std::this_thread::sleep_for(5ms))
            state = process_state(child);
        // The message is evaluated just when the check fails, and then state holds a value, so
        // reading it is valid.
        EXPECT_TRUE(!state || *state == 'Z') << name << ": state " << *state;
        // After a failed check the hanging child is still running; it is killed here so that it
        // does not outlive the test.
        if (state && *state != 'Z')
            ::kill(child, SIGKILL);
    }
}

} // namespace

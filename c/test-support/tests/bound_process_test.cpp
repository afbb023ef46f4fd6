// A server a test starts ends with the test, however the test process ends: killed by the test
// runner at its time limit, aborted by a failed check, or exiting without running the destructor
// of the object that owns the server (a fuzz target's process-wide state).

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "test_support/bound_process.hpp"
#include "test_support/xvfb.hpp"

namespace {

using namespace std::chrono_literals;

enum class Ending { Killed, Aborted, ExitedWithoutDestructors, ExitedAtOnce };

const char* name_of(Ending ending) {
    switch (ending) {
    case Ending::Killed:
        return "killed";
    case Ending::Aborted:
        return "aborted";
    case Ending::ExitedWithoutDestructors:
        return "exited without destructors";
    case Ending::ExitedAtOnce:
        return "exited at once";
    }
    return "?";
}

// Orphans of this process's children become its own, so that it can wait for the server its
// child started: the server's end is then seen by its pid, whatever reaps orphans here.
void adopt_orphans() {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
}

// Waits up to `limit` for a child of this process; true when it has ended.
bool ended_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}

// Runs a stand-in test process that starts a server with `start` (which gives the server's
// pid, or -1), reports the pid and then ends as `ending` says. Returns the server's pid.
pid_t server_left_by(Ending ending, const std::function<pid_t()>& start) {
    int report[2];
    if (::pipe(report) != 0)
        return -1;
    const pid_t test = ::fork();
    if (test == 0) {
        ::close(report[0]);
        const pid_t server = start();
        (void)!::write(report[1], &server, sizeof server);
        switch (ending) {
        case Ending::Killed:
            ::pause(); // until the runner kills it
            break;
        case Ending::Aborted:
            std::abort();
        case Ending::ExitedWithoutDestructors:
            std::exit(0); // the server's owner was leaked
        case Ending::ExitedAtOnce:
            std::_Exit(0);
        }
        std::_Exit(1);
    }
    ::close(report[1]);
    pid_t server = -1;
    if (::read(report[0], &server, sizeof server) != static_cast<ssize_t>(sizeof server))
        server = -1;
    ::close(report[0]);
    if (ending == Ending::Killed)
        ::kill(test, SIGKILL);
    ::waitpid(test, nullptr, 0);
    return server;
}

TEST(BoundProcess, AnXServerEndsWithTheTestThatStartedIt) {
    adopt_orphans();
    for (const Ending ending : {Ending::Killed, Ending::Aborted, Ending::ExitedWithoutDestructors,
                                Ending::ExitedAtOnce}) {
        const pid_t server = server_left_by(ending, [] {
            auto started = test_support::XvfbServer::start(64, 64);
            return started ? static_cast<pid_t>(started->release()->pid()) : pid_t{-1};
        });
        ASSERT_GT(server, 0) << name_of(ending) << ": no server started";
        const bool ended = ended_within(server, 10s);
        EXPECT_TRUE(ended) << name_of(ending) << ": Xvfb " << server << " outlived its test";
        if (!ended)
            test_support::stop_bound_process(server);
    }
}

TEST(BoundProcess, AMessageBusEndsWithTheTestThatStartedIt) {
    adopt_orphans();
    const pid_t server = server_left_by(Ending::Killed, [] {
        int address[2];
        if (::pipe(address) != 0)
            return pid_t{-1};
        auto started = test_support::start_bound_process(
            {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:tmpdir=/tmp",
             "--print-address=1"},
            test_support::BoundProcessIo{.standard_output = address[1]});
        ::close(address[1]);
        // Running once it prints its address.
        char c = 0;
        while (started && ::read(address[0], &c, 1) == 1 && c != '\n') {
        }
        return started && c == '\n' ? *started : pid_t{-1};
    });
    ASSERT_GT(server, 0) << "no bus started";
    const bool ended = ended_within(server, 10s);
    EXPECT_TRUE(ended) << "dbus-daemon " << server << " outlived its test";
    if (!ended)
        test_support::stop_bound_process(server);
}

TEST(BoundProcess, AServerStoppedByItsOwnerIsGoneAndAMissingProgramIsReported) {
    auto server = test_support::XvfbServer::start(64, 64);
    ASSERT_TRUE(server) << server.error();
    const pid_t pid = (*server)->pid();
    ASSERT_EQ(::kill(pid, 0), 0);
    server->reset();
    EXPECT_EQ(::kill(pid, 0), -1) << "reaped by its owner";
    EXPECT_EQ(errno, ESRCH);

    // The child cannot run it: it ends at once with status 127.
    auto missing = test_support::start_bound_process({"ostinel-no-such-program"});
    ASSERT_TRUE(missing);
    int status = 0;
    ASSERT_EQ(::waitpid(*missing, &status, 0), *missing);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 127);
    EXPECT_EQ(test_support::start_bound_process({}).error(), "no program to start");
}

// The display number a server was started on, from its command line ("Xvfb :N ...").
unsigned number_of(pid_t server) {
    std::ifstream cmdline("/proc/" + std::to_string(server) + "/cmdline");
    std::string program, display;
    std::getline(cmdline, program, '\0');
    std::getline(cmdline, display, '\0');
    return display.starts_with(':') ? static_cast<unsigned>(std::stoul(display.substr(1))) : 0;
}

TEST(DisplayNumbers, ANumberHeldByALiveOrDyingServerIsNotReused) {
    adopt_orphans();
    {
        auto live = test_support::XvfbServer::start(64, 64);
        ASSERT_TRUE(live) << live.error();
        EXPECT_FALSE(test_support::DisplayReservation::take(number_of((*live)->pid())))
            << "the number of a running server";
    }

    // A server whose starter is gone but which has not ended yet: stopped before the starter is
    // killed, it holds its SIGTERM, its socket and its number until it runs on.
    const pid_t server = server_left_by(Ending::Killed, [] {
        auto started = test_support::XvfbServer::start(64, 64);
        if (!started)
            return pid_t{-1};
        const pid_t pid = started->release()->pid();
        ::kill(pid, SIGSTOP);
        return pid;
    });
    ASSERT_GT(server, 0) << "no server started";
    const unsigned number = number_of(server);
    ASSERT_GT(number, 0u);

    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    EXPECT_TRUE(std::filesystem::exists(socket));
    EXPECT_FALSE(test_support::DisplayReservation::take(number))
        << "the number of a server still ending";
    ASSERT_EQ(::kill(server, SIGCONT), 0);
    const bool ended = ended_within(server, 10s);
    ASSERT_TRUE(ended) << "Xvfb " << server << " outlived its test";

    // Once the server has ended and removed its socket, the number is free again.
    EXPECT_FALSE(std::filesystem::exists(socket));
    auto freed = test_support::DisplayReservation::take(number);
    ASSERT_TRUE(freed);
    EXPECT_EQ(freed->number(), number);
    EXPECT_FALSE(test_support::DisplayReservation::take(number)) << "held by the test now";
}

} // namespace

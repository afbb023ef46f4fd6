#include "device/dbus.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "device_testing/private_bus.hpp"

namespace device {
namespace {

// The clients of desktop services also run inside plug-in hosts: a bus connection must leave
// the process's handling of SIGPIPE as the host set it, and a bus that has gone must fail the
// next call instead of raising SIGPIPE. Run in a child so that a SIGPIPE shows as its death.
TEST(BusConnection, ABusThatHasGoneFailsTheCallAndLeavesSigpipeAsItWas) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        std::optional<device_testing::PrivateBus> bus;
        bus.emplace();
        if (bus->address().empty())
            ::_exit(90);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
        auto connection = dbus::connect_bus(DBUS_BUS_SESSION);
        if (!connection)
            ::_exit(91);
        struct sigaction now {};
        if (::sigaction(SIGPIPE, nullptr, &now) != 0 || now.sa_handler != SIG_DFL)
            ::_exit(92);
        if (!dbus::name_owner(connection->get(), "org.freedesktop.DBus"))
            ::_exit(93);
        bus.reset(); // the daemon has gone
        // Several calls, so that one of them writes to the closed socket.
        for (int i = 0; i < 3; ++i)
            if (dbus::name_owner(connection->get(), "org.freedesktop.DBus"))
                ::_exit(94);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace device

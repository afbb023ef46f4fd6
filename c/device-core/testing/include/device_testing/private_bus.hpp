#pragma once
// A private message bus for one test, and a small peer that owns a well-known name on it and
// answers method calls through a handler. No system or session bus of the machine is touched,
// and the bus ends with the test even when the test process dies first.

#include <dbus/dbus.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "test_support/bound_process.hpp"

namespace device_testing {

class PrivateBus {
public:
    PrivateBus() {
        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
            return;
        auto started = test_support::start_bound_process(
            {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:tmpdir=/tmp",
             "--print-address=1"},
            test_support::BoundProcessIo{.standard_output = pipe_fds[1]});
        ::close(pipe_fds[1]);
        if (started)
            pid_ = *started;
        char c = 0;
        while (started && ::read(pipe_fds[0], &c, 1) == 1 && c != '\n')
            address_ += c;
        ::close(pipe_fds[0]);
    }
    ~PrivateBus() { test_support::stop_bound_process(pid_); }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    [[nodiscard]] const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

/// Answers every method call on its own thread; `handler` returns the reply (or an error
/// reply), or nullptr to answer nothing.
class FakePeer {
public:
    using Handler = std::function<DBusMessage*(DBusConnection*, DBusMessage*)>;

    FakePeer(const std::string& address, const char* name, Handler handler)
        : handler_(std::move(handler)) {
        connection_ = dbus_connection_open_private(address.c_str(), nullptr);
        if (connection_ == nullptr || !dbus_bus_register(connection_, nullptr))
            return;
        dbus_connection_set_exit_on_disconnect(connection_, FALSE);
        if (name != nullptr)
            dbus_bus_request_name(connection_, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr);
        thread_ = std::thread([this] { run(); });
    }
    ~FakePeer() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (connection_ != nullptr) {
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
        }
    }
    FakePeer(const FakePeer&) = delete;
    FakePeer& operator=(const FakePeer&) = delete;

    [[nodiscard]] DBusConnection* connection() const { return connection_; }

private:
    void run() {
        while (!stop_ && dbus_connection_read_write(connection_, 20)) {
            while (DBusMessage* message = dbus_connection_pop_message(connection_)) {
                if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
                    if (DBusMessage* reply = handler_(connection_, message)) {
                        dbus_connection_send(connection_, reply, nullptr);
                        dbus_message_unref(reply);
                    }
                }
                dbus_message_unref(message);
            }
            dbus_connection_flush(connection_);
        }
    }

    Handler handler_;
    DBusConnection* connection_ = nullptr;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace device_testing

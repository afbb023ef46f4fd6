// The probe child's reply arrives on a socket in whatever pieces the child writes and the kernel
// delivers. The input is a run of writes (each a length, some of them large filler runs), with
// reads of the parent's loop in between, and finally the child's end closing.
//
// Properties: what the loop has gathered is always exactly the bytes written so far that it
// has read, in order; once everything is written and the child's end is closed, the reply is
// exactly all the bytes written; and the loop fails with "VST3 scanner reply exceeded 4194304
// bytes" exactly when more than that many bytes were written.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.hpp"
#include "vst3_host/bundle/probe.hpp"
#include "vst3_host/bundle/reply.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    const int parent = pair[0];
    int child = pair[1];

    // What the child writes: short pieces of the input itself and long filler runs.
    std::string sent;
    const std::uint8_t* p = data;
    const std::uint8_t* const end = data + size;
    while (p < end) {
        const auto op = fuzz::take<std::uint8_t>(p, end);
        if ((op & 0x80) != 0) {
            sent.append(static_cast<std::size_t>(op & 0x7F) * 16384 + 1, static_cast<char>(op));
        } else {
            const auto n = std::min<std::size_t>(op, static_cast<std::size_t>(end - p));
            sent.append(reinterpret_cast<const char*>(p), n);
            p += n;
        }
    }

    std::string reply;
    std::size_t written = 0;
    bool failed = false;
    const auto read_some = [&] {
        const auto read = vst3_host::read_probe_reply(parent, reply);
        if (!read) {
            fuzz::check(read.error().message() == "VST3 scanner reply exceeded 4194304 bytes",
                        "the only failure is the size limit");
            fuzz::check(written > vst3_host::probe_reply_limit,
                        "the limit fails only a reply past it");
            failed = true;
        }
        fuzz::check(reply.size() <= vst3_host::probe_reply_limit, "the reply stays in the limit");
        fuzz::check(sent.compare(0, reply.size(), reply) == 0,
                    "the reply is the bytes written, in order");
    };
    while (written < sent.size() && !failed) {
        const ::ssize_t n = ::write(child, sent.data() + written, sent.size() - written);
        if (n > 0)
            written += static_cast<std::size_t>(n);
        else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            break;
        read_some();
    }
    ::close(child);
    child = -1;
    while (!failed) {
        const std::size_t before = reply.size();
        read_some();
        if (reply.size() == before)
            break; // the end of the stream
    }
    if (!failed) {
        fuzz::check(written == sent.size() && reply == sent,
                    "a closed channel gives exactly the bytes written");
        fuzz::check(sent.size() <= vst3_host::probe_reply_limit, "a reply past the limit fails");
    }
    ::close(parent);
    return 0;
}

/*
 * Runs the child-process side of a plug-in scan. run_probe_child recognises the mode from the
 * arguments, ties the child's life to the scanner and starts a class probe or a preset listing.
 * Both modes take the socket on standard input as their reply channel before they load any plug-in
 * code, then send a single encoded reply. A plug-in failure travels inside that reply as text,
 * while the exit status only tells whether the request was usable and the reply was delivered.
 */
#include "vst3_host/probe/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <limits>
#include <vector>

#include "base/float_text.hpp"
#include "base/utf8.hpp"
#include "vst3_host/bundle/layout.hpp"
#include "vst3_host/bundle/reply.hpp"
#include "vst3_host/runtime/programs.hpp"

namespace vst3_host {

namespace {

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Writes the whole reply; a peer that has gone away fails the write instead of raising SIGPIPE.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // A signal interrupted the call before anything was sent, so the same bytes are tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // send may take only a part: if 60 of 100 bytes went out, the next turn sends the
        // remaining 40.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Takes over the channel and closes it. The result is the exit status: 0 once the whole reply is
// written, even one that reports a failure, and 1 otherwise.
int send_reply(int channel, std::string encoded) {
    const std::string reply = limit_probe_reply(std::move(encoded));
    const bool written = write_all(channel, reply);
    ::close(channel);
    return written ? 0 : 1;
}

// The reply is where a child's failure is shown, to the parent process: it carries the text.
template <class T> std::expected<T, std::string> reply_result(std::expected<T, HostError> result) {
    if (result)
        return std::move(*result);
    const std::string shown = result.error().message();
    return std::unexpected(shown);
}

// The paths and the category are not passed on; descriptor_from_factory_class receives the paths
// separately and sets the category itself.
std::expected<std::vector<FactoryClass>, HostError> probe_classes(const std::string& bundle_path,
                                                                  const std::string& module_path) {
    auto inspected = inspect_bundle(bundle_path, module_path);
    if (!inspected)
        return std::unexpected(std::move(inspected.error()));
    std::vector<FactoryClass> out;
    out.reserve(inspected->size());
    for (InspectedClass& c : *inspected)
        out.push_back(FactoryClass{.uid = std::move(c.uid),
                                   .name = std::move(c.name),
                                   .vendor = std::move(c.vendor),
                                   .version = std::move(c.version),
                                   .sub_categories = std::move(c.sub_categories),
                                   .tarnel_product_id = std::move(c.product_id)});
    return out;
}

// Relies on run_probe_child having checked the count, so args[1] and args[2] exist. Without a
// channel it ends before the bundle is touched.
int run_probe_mode(std::span<const std::string> args) {
    const auto channel = take_scan_channel();
    if (!channel)
        return 1;
    return send_reply(*channel, encode_probe_reply(reply_result(probe_classes(args[1], args[2]))));
}

// Filled by position in run_presets_mode, so the order of the fields must match the order there.
struct PresetsRequest {
    std::string bundle_path;
    std::string module_path;
    std::string uid;
    std::string host_name;
    double sample_rate = 0;
    std::uint64_t max_block = 0;
};

// Loads the module, finds the class, creates an instance and reads its programs; the first failing
// step ends the work with its error. The plug-in is declared after the module, so on return it is
// released first.
std::expected<std::vector<PresetEntry>, HostError> list_presets(const PresetsRequest& request) {
    // Parsed before the module is loaded, so a malformed id fails without running plug-in code.
    auto uid = parse_vst3_uid(request.uid);
    if (!uid)
        return std::unexpected(std::move(uid.error()));
    auto module = load_vst3_module(request.module_path);
    if (!module)
        return std::unexpected(std::move(module.error()));
    auto classes = inspect_factory_classes((*module)->factory(), request.bundle_path,
                                           (*module)->path(), std::nullopt);
    if (!classes)
        return std::unexpected(std::move(classes.error()));
    // Moves the entry out of classes, which is why its fields can be moved on into the descriptor.
    auto found = find_class_by_uid(*classes, *uid);
    if (!found)
        return std::unexpected(HostError{host_error::ClassNotFound{request.uid}});
    const PluginDescriptor descriptor{.uid = std::move(found->uid),
                                      .name = std::move(found->name),
                                      .vendor = std::move(found->vendor),
                                      .version = std::move(found->version),
                                      .category = std::move(found->category),
                                      .sub_categories = std::move(found->sub_categories),
                                      .bundle_path = std::move(found->bundle_path),
                                      .module_path = std::move(found->module_path),
                                      .product_id = std::nullopt};
    auto plugin = instantiate_default(*module, descriptor, request.host_name, request.max_block,
                                      request.sample_rate);
    if (!plugin)
        return std::unexpected(std::move(plugin.error()));
    auto programs = list_instance_programs(*plugin);
    if (!programs)
        return std::unexpected(std::move(programs.error()));
    std::vector<PresetEntry> out;
    out.reserve(programs->size());
    for (ProgramEntry& p : *programs)
        out.push_back(PresetEntry{.index = p.index,
                                  .list_id = p.list_id,
                                  .name = std::move(p.name),
                                  .category = std::move(p.category),
                                  .is_user = p.is_user});
    return out;
}

int run_presets_mode(std::span<const std::string> args) {
    const auto rate =
        base::is_valid_utf8(args[5]) ? parse_probe_sample_rate(args[5]) : std::nullopt;
    const auto block =
        base::is_valid_utf8(args[6]) ? parse_probe_block_size(args[6]) : std::nullopt;
    // The two paths are not checked, since Linux file names may hold arbitrary bytes. Status 2
    // means unusable arguments, as opposed to 1 for a missing channel.
    if (!base::is_valid_utf8(args[3]) || !base::is_valid_utf8(args[4]) || !rate || !block)
        return 2;
    const auto channel = take_scan_channel();
    if (!channel)
        return 1;
    const PresetsRequest request{args[1], args[2], args[3], args[4], *rate, *block};
    // The instance and the module are gone before the reply is encoded.
    auto presets = reply_result(list_presets(request));
    return send_reply(*channel, encode_presets_reply(presets));
}

} // namespace

// Accepts an optional sign, then inf, infinity, nan or a decimal number, and requires the whole
// text to match: -4.41e4 gives -44100. The range is not judged here, so zero, negative and
// non-finite values are returned as well.
std::optional<double> parse_probe_sample_rate(std::string_view text) {
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (ascii_equal_ignoring_case(body, "inf") || ascii_equal_ignoring_case(body, "infinity"))
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    if (ascii_equal_ignoring_case(body, "nan"))
        return std::numeric_limits<double>::quiet_NaN();
    // digits [. digits?] | . digits, then an optional exponent with at least one digit.
    std::size_t i = 0;
    // Counts the digits on both sides of the point together, so 5. and .5 pass while a lone point
    // does not.
    std::size_t mantissa_digits = 0;
    while (i < body.size() && is_digit(body[i]))
        ++i, ++mantissa_digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_digit(body[i]))
            ++i, ++mantissa_digits;
    }
    if (mantissa_digits == 0)
        return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-'))
            ++i;
        std::size_t exponent_digits = 0;
        while (i < body.size() && is_digit(body[i]))
            ++i, ++exponent_digits;
        // Rejects an exponent without digits, such as 1e or 1e+.
        if (exponent_digits == 0)
            return std::nullopt;
    }
    // Anything left over makes the text invalid, as in 44100Hz.
    if (i != body.size())
        return std::nullopt;
    // body no longer has its sign, which is applied to the result afterwards.
    const auto value = base::read_decimal(body);
    if (!value)
        return std::nullopt;
    return negative ? -*value : *value;
}

// Takes decimal digits with one optional plus sign, so +512 gives 512. Zero is accepted; -1, 512x
// and 18446744073709551616, one more than 64 bits hold, are not.
std::optional<std::uint64_t> parse_probe_block_size(std::string_view text) {
    // Removed by hand because std::from_chars does not accept a plus sign.
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The caller owns the returned descriptor and has to close it, which send_reply does. Descriptor 0
// itself stays open.
std::expected<int, base::Cause<std::error_code>> take_scan_channel() {
    const auto failure = [](int error) {
        return std::unexpected(
            base::Cause<std::error_code>(std::error_code(error, std::system_category())));
    };
    // The copy gets a number of at least 3, clear of the standard streams, and is closed on exec,
    // so a program started by a plug-in does not inherit it.
    const int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    if (fd < 0)
        return failure(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return failure(error);
    }
    // Refuses a terminal, file or pipe on standard input, as when the mode is started by hand.
    if (!S_ISSOCK(info.st_mode)) {
        ::close(fd);
        return std::unexpected(base::Cause<std::error_code>("missing plug-in scan channel"));
    }
    return fd;
}

bool end_with_scanner() {
    // SIGKILL: a plug-in stuck in its loader may ignore or block anything milder.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A scanner that died before the call above sends no signal; its end of the channel is
    // closed then, which shows as a hang-up on ours.
    struct stat info {};
    // Without a socket there is no scanner to look for here; take_scan_channel refuses that case
    // later.
    if (::fstat(0, &info) != 0 || !S_ISSOCK(info.st_mode))
        return true;
    // No events are requested because poll reports a hang-up regardless.
    pollfd channel{.fd = 0, .events = 0, .revents = 0};
    // The zero timeout makes this a single look without waiting. If poll fails or has nothing to
    // report, the scanner counts as alive.
    return ::poll(&channel, 1, 0) <= 0 || (channel.revents & POLLHUP) == 0;
}

// An empty result means the arguments ask for neither mode and the caller can carry on; a number
// is the exit status to end with.
std::optional<int> run_probe_child(std::span<const std::string> arguments) {
    if (arguments.empty() || !base::is_valid_utf8(arguments[0]))
        return std::nullopt;
    const bool probe = arguments[0] == "--vst3-probe";
    if (!probe && arguments[0] != "--vst3-presets")
        return std::nullopt;
    // The count includes the mode word: a probe adds two paths, and a preset listing adds two
    // paths, the class id, the host name, the sample rate and the block size.
    if (arguments.size() != (probe ? 3u : 7u))
        return 2;
    // Has to come before either mode, because the plug-in code they load may never return.
    if (!end_with_scanner())
        return 1;
    return probe ? run_probe_mode(arguments) : run_presets_mode(arguments);
}

} // namespace vst3_host

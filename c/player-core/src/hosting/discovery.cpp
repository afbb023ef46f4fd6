/*
 * Looks for the plug-in that accompanies a part and reports the result from a background thread.
 * start_plugin_discovery turns away requests that can't succeed, then starts a detached thread
 * that lists candidate bundles, probes them one after another and sends either the first
 * acceptable descriptor or an outcome. The result travels through a one-message channel whose
 * state both ends share under a mutex. The listener is notified only after the message is stored,
 * so a poll made in response can find it.
 */
#include "player/hosting/discovery.hpp"

#include <pthread.h>

#include <algorithm>
#include <fmt/format.h>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/utf8.hpp"
#include "vst3_host/bundle/discovery.hpp"

namespace player {
namespace fs = std::filesystem;

namespace discovery_detail {
// Both ends own this jointly, and `lock` guards the other fields. `sent` stays true after the
// value has been taken, so an empty `value` doesn't permit a second message. Each alive flag is
// cleared when its end goes away.
struct Channel {
    std::mutex lock;
    std::optional<DiscoveryResult> value;
    bool sent = false;
    bool sender_alive = true;
    bool receiver_alive = true;
};
} // namespace discovery_detail

namespace {

constexpr std::string_view maker_name = "Tarnel Software";
constexpr std::string_view maker_sub_folders[] = {"Tarnel Software", "Tarnel"};

// Folds only A to Z, independent of the locale; bytes of non-ASCII characters must match exactly.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// Uses the non-throwing status call, so a path that can't be examined counts as absent instead of
// ending the search.
bool path_exists(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return !ec && fs::exists(status);
}

// A companion must match by vendor and name, have the right class, and carry the product's slug if
// it has a product id at all; a missing id is no obstacle.
bool accepted(const CompanionProduct& product, const vst3_host::PluginDescriptor& d,
              bool chosen_bundle) {
    const bool role_test =
        product.instrument ? vst3_host::is_instrument_class(d) : vst3_host::is_effect_class(d);
    if (is_companion_plugin(product, d.vendor, d.name) &&
        (!d.product_id || *d.product_id == product.slug) && role_test)
        return true;
    // A bundle the user picked may hold any plug-in.
    return chosen_bundle && (vst3_host::is_instrument_class(d) || vst3_host::is_effect_class(d));
}

} // namespace

std::optional<std::string_view> insert_status_key(InsertOutcome outcome) noexcept {
    switch (outcome) {
    case InsertOutcome::Missing:
        return "vstMissing";
    case InsertOutcome::Incompatible:
        return "vstIncompatible";
    case InsertOutcome::Error:
        return "vstError";
    case InsertOutcome::Window:
        return "vstWindow";
    case InsertOutcome::Device:
        return "device";
    case InsertOutcome::Done:
        return std::nullopt;
    }
    // Reached only by a value outside the enumerators. Leaving `default` out of the switch lets
    // the compiler warn about an unhandled one.
    return std::nullopt;
}

// The last field selects the class test in accepted(): true for Keys demands an instrument, false
// for Bass and Guitar an effect. Drums have no companion, which ends discovery before a thread
// starts.
std::optional<CompanionProduct> companion_product(PartRole role) noexcept {
    switch (role) {
    case PartRole::Keys:
        return CompanionProduct{"sonnard", {"Sonnard", "SonnardApp"}, true};
    case PartRole::Bass:
        return CompanionProduct{"pummaro", {"Pummaro", "PummaroApp"}, false};
    case PartRole::Drums:
        return std::nullopt;
    case PartRole::Guitar:
        return CompanionProduct{"drillet", {"Drillet", "DrilletApp"}, false};
    }
    return std::nullopt;
}

bool is_companion_plugin(const CompanionProduct& product, std::string_view vendor,
                         std::string_view name) {
    if (!equal_ignoring_ascii_case(base::trim_whitespace(vendor), maker_name))
        return false;
    const std::string_view trimmed = base::trim_whitespace(name);
    // The whole trimmed name has to match, ignoring ASCII case: " SONNARD " fits "Sonnard", but
    // "Sonnard 2" does not.
    return std::any_of(product.names.begin(), product.names.end(),
                       [&](std::string_view n) { return equal_ignoring_ascii_case(trimmed, n); });
}

// The uid must be equal, while the vendor may differ in ASCII case and outer white space. The
// plug-in's name plays no part.
bool same_insert_identity(const InsertIdentity& identity,
                          const vst3_host::PluginDescriptor& descriptor) {
    return identity.uid == descriptor.uid &&
           equal_ignoring_ascii_case(base::trim_whitespace(identity.vendor),
                                     base::trim_whitespace(descriptor.vendor));
}

// Lowers ASCII letters and turns each space into a dash, so "My Host" becomes "my-host". Other
// bytes stay as they are, and two spaces give two dashes.
std::string plugin_folder_name(std::string_view host_name) {
    std::string out(host_name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (c == ' ')
            c = '-';
    }
    return out;
}

std::optional<DiscoverySetup> current_discovery_setup() {
    auto exe = vst3_host::current_executable_path();
    if (!exe)
        return std::nullopt;
    // The eight seconds go to the probe launcher as its timeout, not to the search as a whole.
    return DiscoverySetup{*exe, vst3_host::vst3_search_roots(), std::chrono::seconds(8)};
}

// ---- the one-message channel ------------------------------------------------------------------

DiscoveryReceiver::DiscoveryReceiver(std::shared_ptr<discovery_detail::Channel> channel)
    : channel_(std::move(channel)) {}

DiscoveryReceiver& DiscoveryReceiver::operator=(DiscoveryReceiver&& other) noexcept {
    // Without this test, a self-move would close the channel it is meant to keep. Otherwise the
    // old channel is closed first, so its sender learns that nobody is listening.
    if (this != &other) {
        close();
        channel_ = std::move(other.channel_);
    }
    return *this;
}

DiscoveryReceiver::~DiscoveryReceiver() {
    close();
}

void DiscoveryReceiver::close() noexcept {
    if (!channel_)
        return;
    // Declared outside the locked block, so an unread result is destroyed after the mutex is
    // released.
    std::optional<DiscoveryResult> dropped;
    {
        const std::lock_guard guard(channel_->lock);
        channel_->receiver_alive = false;
        dropped = std::move(channel_->value);
        channel_->value.reset();
    }
    // Makes a repeated close() do nothing and later polls report Closed.
    channel_.reset();
}

DiscoveryReceiver::Poll DiscoveryReceiver::try_receive() {
    if (!channel_)
        return Closed{};
    const std::lock_guard guard(channel_->lock);
    // The value is tested before `sender_alive`, because the sender is usually gone soon after
    // sending and its result must still be delivered.
    if (channel_->value) {
        DiscoveryResult result = std::move(*channel_->value);
        // A moved-from optional still counts as holding a value, so without the reset the next
        // poll would return an emptied result.
        channel_->value.reset();
        return result;
    }
    if (!channel_->sender_alive)
        return Closed{};
    return NothingYet{};
}

DiscoverySender::DiscoverySender(std::shared_ptr<discovery_detail::Channel> channel)
    : channel_(std::move(channel)) {}

DiscoverySender::~DiscoverySender() {
    // A sender that has been moved from no longer has a channel and must not mark it as finished.
    if (!channel_)
        return;
    const std::lock_guard guard(channel_->lock);
    channel_->sender_alive = false;
}

// Returns true only if the message was stored, which the caller uses to decide whether to notify.
// A closed receiver or an earlier message makes it false.
bool DiscoverySender::send(DiscoveryResult result) {
    if (!channel_)
        return false;
    const std::lock_guard guard(channel_->lock);
    if (!channel_->receiver_alive || channel_->sent)
        return false;
    channel_->value = std::move(result);
    channel_->sent = true;
    return true;
}

std::pair<DiscoverySender, DiscoveryReceiver> discovery_channel() {
    auto channel = std::make_shared<discovery_detail::Channel>();
    return {DiscoverySender(channel), DiscoveryReceiver(channel)};
}

// ---- discovery --------------------------------------------------------------------------------

std::vector<fs::path> companion_candidates(const CompanionProduct& product, std::string_view folder,
                                           const std::optional<fs::path>& bundle,
                                           const DiscoverySetup& setup) {
    // A chosen bundle replaces the whole search and is returned without checking that it exists.
    if (bundle)
        return {*bundle};
    std::vector<fs::path> out;
    const auto add = [&](fs::path path) {
        // Keeps the first occurrence of a path, so the order in which paths are added sets their
        // priority.
        if (path_exists(path) && std::find(out.begin(), out.end(), path) == out.end())
            out.push_back(std::move(path));
    };
    // Paths derived from the executable's location come first and so win over copies in the search
    // roots.
    for (const std::string_view name : product.names)
        if (auto own = vst3_host::companion_plugin_path_for(setup.executable, folder, name))
            add(std::move(*own));
    // Two names give up to six paths per root: for each name, the root itself and then both maker
    // folders.
    for (const fs::path& root : setup.roots)
        for (const std::string_view name : product.names) {
            const std::string file = fmt::format("{}.vst3", name);
            add(root / file);
            for (const std::string_view sub : maker_sub_folders)
                add(root / std::string(sub) / file);
        }
    return out;
}

DiscoveryResult scan_vst3_plugins(const CompanionProduct& product, std::string_view folder,
                                  const std::optional<fs::path>& bundle,
                                  const std::optional<InsertIdentity>& identity,
                                  const DiscoverySetup& setup) {
    const std::vector<fs::path> candidates = companion_candidates(product, folder, bundle, setup);
    // Missing means that no candidate was found; Incompatible, at the end, means that some were
    // but none was acceptable.
    if (candidates.empty())
        return InsertOutcome::Missing;
    const vst3_host::ProbeLauncher launcher{setup.executable, setup.probe_timeout};
    for (const fs::path& candidate : candidates) {
        const std::string ext = candidate.extension().string();
        // A chosen bundle with another extension is skipped too, and so ends as Incompatible.
        if (!equal_ignoring_ascii_case(ext, ".vst3"))
            continue;
        // A failed or timed-out probe simply yields no classes.
        vst3_host::ScanResult scanned = vst3_host::scan_bundles({candidate}, launcher);
        // Candidates are scanned singly, so a match here spares probing the rest.
        for (vst3_host::PluginDescriptor& d : scanned.descriptors) {
            // A stored identity also binds a chosen bundle: a different plug-in inside it is
            // passed over.
            if (identity && !same_insert_identity(*identity, d))
                continue;
            if (accepted(product, d, bundle.has_value()))
                return std::move(d);
        }
    }
    return InsertOutcome::Incompatible;
}

void run_plugin_discovery(DiscoveryRequest request, DiscoverySender sender) {
    // Stays in place if no setup was supplied and the executable's path can't be determined.
    DiscoveryResult result = InsertOutcome::Error;
    if (auto setup = request.setup ? std::move(request.setup) : current_discovery_setup())
        result = scan_vst3_plugins(request.product, request.folder, request.bundle,
                                   request.identity, *setup);
    // No notification goes out if the receiver has closed, since nobody would read the result.
    if (sender.send(std::move(result)))
        engine::notify_listener(request.listener);
}

std::variant<DiscoveryReceiver, InsertOutcome>
start_plugin_discovery(PartRole role, std::string_view host_name,
                       const std::optional<fs::path>& bundle,
                       const std::optional<InsertState>& stored, engine::ListenerHandle listener,
                       std::optional<DiscoverySetup> setup) {
    const auto product = companion_product(role);
    if (!product)
        return InsertOutcome::Incompatible;
    // A stored insert that is not this part's companion can't be found by the companion search, so
    // without a chosen bundle it is reported at once.
    if (stored && !bundle && !is_companion_plugin(*product, stored->vendor, stored->name))
        return InsertOutcome::Missing;
    DiscoveryRequest request{
        .folder = plugin_folder_name(host_name),
        .bundle = bundle,
        .identity =
            stored ? std::optional(InsertIdentity{stored->uid, stored->vendor}) : std::nullopt,
        .product = *product,
        .listener = std::move(listener),
        .setup = std::move(setup),
    };
    auto [sender, receiver] = discovery_channel();
    try {
        // Moving both captures gives the thread sole ownership of the sending end, so the channel
        // closes when the thread is done. `mutable` allows them to be moved on again.
        std::thread thread([request = std::move(request), sender = std::move(sender)]() mutable {
            // The name has exactly 15 characters, the longest Linux accepts; a longer one would be
            // rejected.
            pthread_setname_np(pthread_self(), "instrument-plug");
            run_plugin_discovery(std::move(request), std::move(sender));
        });
        thread.detach();
    } catch (const std::system_error&) {
        return InsertOutcome::Error; // the receiver is dropped with the sender
    }
    // The explicit move is needed because a structured binding is not moved implicitly on return.
    return std::move(receiver);
}

} // namespace player

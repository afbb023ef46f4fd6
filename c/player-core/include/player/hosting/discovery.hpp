#pragma once
// Finding the maker's companion plug-in for an instrument role (or a class in a bundle the user
// picked) on a thread of its own, so that the interface never waits for the out-of-process
// probes. Nothing is cached: every discovery probes again.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/api.hpp"
#include "player/model/document.hpp"
#include "player/model/role.hpp"
#include "vst3_host/model/descriptor.hpp"

namespace player {

/// The result of every insert slot operation.
enum class InsertOutcome : std::uint8_t {
    Missing = 0,      // no candidate, not a companion of the role, nothing loaded
    Incompatible = 1, // no class matched, no companion for the role, another identity
    Error = 2,        // loading, instantiating, preparing or saving failed
    Window = 3,       // the editor could be neither embedded nor opened in a window
    Device = 4,       // the instrument output is not running or refused the insert
    Done = 5,         // nothing to report
};

/// The panel's translation key for an outcome; none for Done.
[[nodiscard]] std::optional<std::string_view> insert_status_key(InsertOutcome outcome) noexcept;

/// One row of the maker's companion products.
struct CompanionProduct {
    std::string_view slug;                 // the product id a probed class may carry
    std::array<std::string_view, 2> names; // display name, run together: class names and stems
    bool instrument = false;               // instrument classes, else effect classes
};

/// The role's companion product; none for drums.
[[nodiscard]] std::optional<CompanionProduct> companion_product(PartRole role) noexcept;

/// The class a stored insert state names: its uid text and vendor.
struct InsertIdentity {
    std::string uid;
    std::string vendor;
};

/// The vendor is the maker's full name and the name one of the product's names, each trimmed
/// and compared ignoring ASCII case.
[[nodiscard]] bool is_companion_plugin(const CompanionProduct& product, std::string_view vendor,
                                       std::string_view name);
/// Byte-wise equal uid texts and equal trimmed vendors ignoring ASCII case; names are not
/// compared.
[[nodiscard]] bool same_insert_identity(const InsertIdentity& identity,
                                        const vst3_host::PluginDescriptor& descriptor);

/// The folder under which the program's own plug-ins live: the host name with ASCII capitals
/// lowered and spaces made '-'.
[[nodiscard]] std::string plugin_folder_name(std::string_view host_name);

/// Where a discovery looks and how it probes: the running program's executable (also the probe
/// child), the VST3 search roots, 8 seconds per probe.
struct DiscoverySetup {
    std::filesystem::path executable;
    std::vector<std::filesystem::path> roots;
    std::chrono::nanoseconds probe_timeout = std::chrono::seconds(8);
};

/// The running program's setup; none when its executable's path cannot be read.
[[nodiscard]] std::optional<DiscoverySetup> current_discovery_setup();

using DiscoveryResult = std::variant<vst3_host::PluginDescriptor, InsertOutcome>;

namespace discovery_detail {
struct Channel;
}

/// The receiving end of a discovery's one-message channel. Dropping it abandons the discovery:
/// its result is discarded when it arrives.
class DiscoveryReceiver {
public:
    struct NothingYet {};
    struct Closed {}; // the sender went away without a value
    using Poll = std::variant<NothingYet, Closed, DiscoveryResult>;

    explicit DiscoveryReceiver(std::shared_ptr<discovery_detail::Channel> channel);
    DiscoveryReceiver(DiscoveryReceiver&&) noexcept = default;
    DiscoveryReceiver& operator=(DiscoveryReceiver&&) noexcept;
    ~DiscoveryReceiver();

    /// Never waits.
    [[nodiscard]] Poll try_receive();

private:
    void close() noexcept;
    std::shared_ptr<discovery_detail::Channel> channel_;
};

/// The sending end: one value, never waiting.
class DiscoverySender {
public:
    explicit DiscoverySender(std::shared_ptr<discovery_detail::Channel> channel);
    DiscoverySender(DiscoverySender&&) noexcept = default;
    DiscoverySender& operator=(DiscoverySender&&) = delete;
    ~DiscoverySender();
    /// False when the receiver is gone (the value is dropped) or a value was already sent.
    bool send(DiscoveryResult result);

private:
    std::shared_ptr<discovery_detail::Channel> channel_;
};

/// A connected pair with room for one value.
[[nodiscard]] std::pair<DiscoverySender, DiscoveryReceiver> discovery_channel();

struct DiscoveryRequest {
    std::string folder;
    std::optional<std::filesystem::path> bundle; // chosen by the user
    std::optional<InsertIdentity> identity;      // of the stored state
    CompanionProduct product;
    engine::ListenerHandle listener;
    std::optional<DiscoverySetup> setup; // none: the running program's
};

/// Starts the thread "instrument-plug-in-discovery", or answers at once: Incompatible for the
/// drums, Missing for a stored plug-in that is not the role's companion (without a chosen
/// bundle), Error when the thread cannot start. `setup` none: the running program's.
[[nodiscard]] std::variant<DiscoveryReceiver, InsertOutcome>
start_plugin_discovery(PartRole role, std::string_view host_name,
                       const std::optional<std::filesystem::path>& bundle,
                       const std::optional<InsertState>& stored, engine::ListenerHandle listener,
                       std::optional<DiscoverySetup> setup = std::nullopt);

/// The thread's body: the scan, one message, and the listener when the message was taken.
void run_plugin_discovery(DiscoveryRequest request, DiscoverySender sender);

/// The candidates in probe order: the chosen bundle alone; else the program's own copies, then
/// root/[sub-folder/]name.vst3 under every search root for every name, where they exist, each
/// path once.
[[nodiscard]] std::vector<std::filesystem::path>
companion_candidates(const CompanionProduct& product, std::string_view folder,
                     const std::optional<std::filesystem::path>& bundle,
                     const DiscoverySetup& setup);

/// The first accepted class of the candidates, or Missing (no candidate) or Incompatible.
[[nodiscard]] DiscoveryResult scan_vst3_plugins(const CompanionProduct& product,
                                                std::string_view folder,
                                                const std::optional<std::filesystem::path>& bundle,
                                                const std::optional<InsertIdentity>& identity,
                                                const DiscoverySetup& setup);

} // namespace player

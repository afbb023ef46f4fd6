#pragma once
// The host context every hosted plug-in receives in IPluginBase::initialize.

#include <string>
#include <string_view>

#include "vst3/vst.hpp"
#include "vst3_host/com/ptr.hpp"

namespace vst3_host {

/// Host IHostApplication with a second face, IPlugInterfaceSupport. Both faces share one
/// reference count and one identity: FUnknown through either face answers the first.
class HostApplication final : public vst3::IHostApplication, public vst3::IPlugInterfaceSupport {
public:
    /// A new object with reference count 1; null when memory runs out.
    static HostApplication* create(std::string_view host_name) noexcept;

    vst3::tresult queryInterface(const char* interface_id, void** obj) noexcept override;
    vst3::uint32 addRef() noexcept override;
    vst3::uint32 release() noexcept override;
    vst3::tresult getName(vst3::String128 name) noexcept override;
    vst3::tresult createInstance(char* cid, char* interface_id, void** obj) noexcept override;
    vst3::tresult isPlugInterfaceSupported(const char* interface_id) noexcept override;

    [[nodiscard]] const std::string& name() const noexcept { return name_; }

private:
    explicit HostApplication(std::string name) : name_(std::move(name)) {}

    RefCount refs_;
    const std::string name_;
};

/// A new host application as a counted reference (empty when memory runs out).
[[nodiscard]] ComPtr<HostApplication> new_host_application(std::string_view host_name);

} // namespace vst3_host

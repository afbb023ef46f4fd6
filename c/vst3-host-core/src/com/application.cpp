/*
 * Implements the reference-counted host object that plug-ins query for the host's name, for
 * message objects and for the interfaces the host supports. create and the COM methods are
 * noexcept and report failure through null or a result code, so no exception crosses into plug-in
 * code. A successful queryInterface or createInstance gives the caller a reference that it must
 * release.
 */
#include "vst3_host/com/application.hpp"

#include <cstring>
#include <new>

#include "vst3_host/com/message.hpp"
#include "vst3_host/com/text.hpp"

namespace vst3_host {

HostApplication* HostApplication::create(std::string_view host_name) noexcept {
    try {
        return new HostApplication(std::string(host_name));
    } catch (...) {
        return nullptr;
    }
}

ComPtr<HostApplication> new_host_application(std::string_view host_name) {
    // adopt takes over the new object's initial reference; a failed create gives an empty pointer.
    return ComPtr<HostApplication>::adopt(HostApplication::create(host_name));
}

vst3::tresult HostApplication::queryInterface(const char* interface_id, void** obj) noexcept {
    if (obj == nullptr)
        return vst3::kInvalidArgument;
    *obj = nullptr;
    if (interface_id == nullptr)
        return vst3::kInvalidArgument;
    // FUnknown is answered through the IHostApplication base, so repeated queries for it return
    // the same address. Each cast selects the base whose method table the caller expects.
    if (vst3::uid_equals(interface_id, vst3::FUnknown::iid) ||
        vst3::uid_equals(interface_id, vst3::IHostApplication::iid)) {
        refs_.add();
        *obj = static_cast<vst3::IHostApplication*>(this);
        return vst3::kResultOk;
    }
    if (vst3::uid_equals(interface_id, vst3::IPlugInterfaceSupport::iid)) {
        refs_.add();
        *obj = static_cast<vst3::IPlugInterfaceSupport*>(this);
        return vst3::kResultOk;
    }
    return vst3::kNoInterface;
}

vst3::uint32 HostApplication::addRef() noexcept {
    return refs_.add();
}

vst3::uint32 HostApplication::release() noexcept {
    const auto now = refs_.remove();
    // The count was copied to a local, so no member is touched after the delete.
    if (now == 0)
        delete this;
    return static_cast<vst3::uint32>(now);
}

vst3::tresult HostApplication::getName(vst3::String128 name) noexcept {
    if (name == nullptr)
        return vst3::kInvalidArgument;
    vst3::String128 local;
    write_string128(name_, local);
    // The full array is copied, 128 UTF-16 units or 256 bytes, so the caller's buffer must have
    // the full String128 size. sizeof(name) would give only the size of a pointer.
    std::memcpy(name, local, sizeof(vst3::String128));
    return vst3::kResultOk;
}

vst3::tresult HostApplication::createInstance(char* cid, char* interface_id, void** obj) noexcept {
    if (obj == nullptr)
        return vst3::kInvalidArgument;
    *obj = nullptr;
    if (cid == nullptr || interface_id == nullptr)
        return vst3::kInvalidArgument;
    // Messages are the one class on offer: another class id gives kNotImplemented, while a message
    // asked for through an unsupported interface gives kNoInterface.
    if (!vst3::uid_equals(cid, vst3::IMessage::iid))
        return vst3::kNotImplemented;
    if (!vst3::uid_equals(interface_id, vst3::FUnknown::iid) &&
        !vst3::uid_equals(interface_id, vst3::IMessage::iid))
        return vst3::kNoInterface;
    HostMessage* message = HostMessage::create();
    if (message == nullptr)
        return vst3::kOutOfMemory;
    *obj = static_cast<vst3::IMessage*>(message);
    return vst3::kResultOk;
}

vst3::tresult HostApplication::isPlugInterfaceSupported(const char* interface_id) noexcept {
    if (interface_id == nullptr)
        return vst3::kInvalidArgument;
    for (const vst3::Uid& supported :
         {vst3::IComponent::iid, vst3::IAudioProcessor::iid, vst3::IEditController::iid,
          vst3::IConnectionPoint::iid, vst3::IUnitInfo::iid, vst3::IProgramListData::iid,
          vst3::IMidiMapping::iid, vst3::IMidiMapping2::iid})
        if (vst3::uid_equals(interface_id, supported))
            return vst3::kResultOk;
    // An unlisted interface is a valid question with the answer no, hence kResultFalse and not an
    // error code.
    return vst3::kResultFalse;
}

} // namespace vst3_host

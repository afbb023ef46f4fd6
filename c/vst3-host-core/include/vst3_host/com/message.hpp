#pragma once
// The message a plug-in's component and controller exchange through their connection points,
// and the attribute list every message carries.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vst3/vst.hpp"
#include "vst3_host/com/ptr.hpp"

namespace vst3_host {

/// Host IAttributeList: four separate tables by attribute id. Pointers handed out by getBinary
/// stay valid for the life of the list, also after the value is replaced.
class HostAttributeList final : public vst3::IAttributeList {
public:
    static constexpr std::uint32_t max_string_units = 65535;
    static constexpr std::uint32_t max_binary_bytes = 16'777'216;

    /// A new list with reference count 1.
    static HostAttributeList* create() noexcept;

    vst3::tresult queryInterface(const char* interface_id, void** obj) noexcept override;
    vst3::uint32 addRef() noexcept override;
    vst3::uint32 release() noexcept override;
    vst3::tresult setInt(AttrID id, vst3::int64 value) noexcept override;
    vst3::tresult getInt(AttrID id, vst3::int64* value) noexcept override;
    vst3::tresult setFloat(AttrID id, double value) noexcept override;
    vst3::tresult getFloat(AttrID id, double* value) noexcept override;
    vst3::tresult setString(AttrID id, const vst3::TChar* string) noexcept override;
    vst3::tresult getString(AttrID id, vst3::TChar* string,
                            vst3::uint32 size_in_bytes) noexcept override;
    vst3::tresult setBinary(AttrID id, const void* data,
                            vst3::uint32 size_in_bytes) noexcept override;
    vst3::tresult getBinary(AttrID id, const void** data,
                            vst3::uint32* size_in_bytes) noexcept override;

private:
    HostAttributeList() = default;
    using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

    RefCount refs_;
    std::mutex lock_;
    std::map<std::string, vst3::int64, std::less<>> ints_;
    std::map<std::string, double, std::less<>> floats_;
    std::map<std::string, std::u16string, std::less<>> strings_;
    std::map<std::string, Bytes, std::less<>> binaries_;
    std::vector<Bytes> retired_binaries_;
};

/// Host IMessage. Pointers handed out by getMessageID stay valid for the life of the message.
class HostMessage final : public vst3::IMessage {
public:
    /// A new message (empty id, its own empty attribute list) with reference count 1; null when
    /// memory runs out.
    static HostMessage* create() noexcept;

    vst3::tresult queryInterface(const char* interface_id, void** obj) noexcept override;
    vst3::uint32 addRef() noexcept override;
    vst3::uint32 release() noexcept override;
    vst3::FIDString getMessageID() noexcept override;
    void setMessageID(vst3::FIDString id) noexcept override;
    vst3::IAttributeList* getAttributes() noexcept override;

private:
    explicit HostMessage(HostAttributeList* attributes);
    ~HostMessage();

    RefCount refs_;
    HostAttributeList* attributes_; // one reference
    std::mutex lock_;
    std::unique_ptr<std::string> id_;
    std::vector<std::unique_ptr<std::string>> retired_ids_;
};

} // namespace vst3_host

/*
 * Implements the attribute list and the message that carries it, both reference counted. The list
 * keeps integers, floats, strings and binary blocks in four separate maps under one mutex, so one
 * id can hold a value of each kind at the same time. A message owns one reference to its list from
 * construction to destruction. Binary data and message ids are lent out as raw pointers, so
 * replaced values are moved to retired storage instead of being freed.
 */
#include "vst3_host/com/message.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/utf8.hpp"

namespace vst3_host {
namespace {

// An attribute id must be a non-empty, well-formed UTF-8 C string.
bool valid_id(const char* id) {
    return id != nullptr && id[0] != '\0' && base::is_valid_utf8(std::string_view(id));
}

} // namespace

HostAttributeList* HostAttributeList::create() noexcept {
    return new (std::nothrow) HostAttributeList();
}

vst3::tresult HostAttributeList::queryInterface(const char* interface_id, void** obj) noexcept {
    if (obj == nullptr)
        return vst3::kInvalidArgument;
    *obj = nullptr;
    if (interface_id == nullptr)
        return vst3::kInvalidArgument;
    if (vst3::uid_equals(interface_id, vst3::FUnknown::iid) ||
        vst3::uid_equals(interface_id, vst3::IAttributeList::iid)) {
        refs_.add();
        *obj = static_cast<vst3::IAttributeList*>(this);
        return vst3::kResultOk;
    }
    return vst3::kNoInterface;
}

vst3::uint32 HostAttributeList::addRef() noexcept {
    return refs_.add();
}

vst3::uint32 HostAttributeList::release() noexcept {
    const auto now = refs_.remove();
    if (now == 0)
        delete this;
    return static_cast<vst3::uint32>(now);
}

vst3::tresult HostAttributeList::setInt(AttrID id, vst3::int64 value) noexcept {
    if (!valid_id(id))
        return vst3::kInvalidArgument;
    try {
        // Building the key and inserting it can both throw, and an exception leaving a noexcept
        // method would end the process, so the setters turn it into kOutOfMemory.
        const std::lock_guard guard(lock_);
        ints_.insert_or_assign(std::string(id), value);
        return vst3::kResultOk;
    } catch (...) {
        return vst3::kOutOfMemory;
    }
}

vst3::tresult HostAttributeList::getInt(AttrID id, vst3::int64* value) noexcept {
    if (!valid_id(id) || value == nullptr)
        return vst3::kInvalidArgument;
    const std::lock_guard guard(lock_);
    // The string_view lookup builds no std::string, so the getters allocate nothing and need no
    // try block.
    const auto it = ints_.find(std::string_view(id));
    if (it == ints_.end())
        return vst3::kResultFalse;
    *value = it->second;
    return vst3::kResultOk;
}

vst3::tresult HostAttributeList::setFloat(AttrID id, double value) noexcept {
    if (!valid_id(id))
        return vst3::kInvalidArgument;
    try {
        const std::lock_guard guard(lock_);
        floats_.insert_or_assign(std::string(id), value);
        return vst3::kResultOk;
    } catch (...) {
        return vst3::kOutOfMemory;
    }
}

vst3::tresult HostAttributeList::getFloat(AttrID id, double* value) noexcept {
    if (!valid_id(id) || value == nullptr)
        return vst3::kInvalidArgument;
    const std::lock_guard guard(lock_);
    const auto it = floats_.find(std::string_view(id));
    if (it == floats_.end())
        return vst3::kResultFalse;
    *value = it->second;
    return vst3::kResultOk;
}

vst3::tresult HostAttributeList::setString(AttrID id, const vst3::TChar* string) noexcept {
    if (!valid_id(id) || string == nullptr)
        return vst3::kInvalidArgument;
    std::size_t length = 0;
    // The length test comes first, so nothing past max_string_units is read even when no
    // terminator is found. A longer string is cut there without an error.
    while (length < max_string_units && string[length] != 0)
        ++length;
    try {
        // Copied before the lock is taken, which keeps the allocation for the text out of the
        // locked section.
        std::u16string value(string, length);
        const std::lock_guard guard(lock_);
        strings_.insert_or_assign(std::string(id), std::move(value));
        return vst3::kResultOk;
    } catch (...) {
        return vst3::kOutOfMemory;
    }
}

vst3::tresult HostAttributeList::getString(AttrID id, vst3::TChar* string,
                                           vst3::uint32 size_in_bytes) noexcept {
    if (!valid_id(id) || string == nullptr || size_in_bytes < 2)
        return vst3::kInvalidArgument;
    const std::lock_guard guard(lock_);
    const auto it = strings_.find(std::string_view(id));
    if (it == strings_.end())
        return vst3::kResultFalse;
    // The size is in bytes and a unit takes two, with one unit kept for the terminator: 10 bytes
    // hold 4 units of text, and 7 bytes hold 2. The earlier check for at least 2 bytes keeps this
    // subtraction from wrapping below zero. Longer text is truncated and still returns kResultOk.
    const std::size_t n = std::min<std::size_t>(it->second.size(), size_in_bytes / 2 - 1);
    std::copy_n(it->second.data(), n, string);
    string[n] = 0;
    return vst3::kResultOk;
}

vst3::tresult HostAttributeList::setBinary(AttrID id, const void* data,
                                           vst3::uint32 size_in_bytes) noexcept {
    // A null pointer is accepted only with size 0, which stores an empty block.
    if (!valid_id(id) || size_in_bytes > max_binary_bytes ||
        (size_in_bytes != 0 && data == nullptr))
        return vst3::kInvalidArgument;
    try {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        auto block = std::make_shared<const std::vector<std::uint8_t>>(
            bytes, bytes == nullptr ? bytes : bytes + size_in_bytes);
        const std::lock_guard guard(lock_);
        // Space for the retired block is reserved before the map is touched. If this throws, the
        // old value is still in place, and the push_back below cannot fail halfway through the
        // swap.
        retired_binaries_.reserve(retired_binaries_.size() + 1);
        // try_emplace leaves an existing entry alone, so its old block can still be retired. The
        // block is passed as a copy of the shared pointer, so it remains available for the
        // assignment below.
        auto [it, inserted] = binaries_.try_emplace(std::string(id), block);
        if (!inserted) {
            // The old block may still be read through a pointer from getBinary.
            retired_binaries_.push_back(std::move(it->second));
            it->second = std::move(block);
        }
        return vst3::kResultOk;
    } catch (...) {
        return vst3::kOutOfMemory;
    }
}

// Lends a pointer into the stored block instead of copying it. It stays readable after the same id
// is set again, because setBinary keeps the replaced block.
vst3::tresult HostAttributeList::getBinary(AttrID id, const void** data,
                                           vst3::uint32* size_in_bytes) noexcept {
    if (!valid_id(id) || data == nullptr || size_in_bytes == nullptr)
        return vst3::kInvalidArgument;
    const std::lock_guard guard(lock_);
    const auto it = binaries_.find(std::string_view(id));
    if (it == binaries_.end())
        return vst3::kResultFalse;
    *data = it->second->data();
    *size_in_bytes = static_cast<vst3::uint32>(it->second->size());
    return vst3::kResultOk;
}

HostMessage::HostMessage(HostAttributeList* attributes)
    : attributes_(attributes), id_(std::make_unique<std::string>()) {}

HostMessage::~HostMessage() {
    attributes_->release();
}

HostMessage* HostMessage::create() noexcept {
    HostAttributeList* attributes = HostAttributeList::create();
    if (attributes == nullptr)
        return nullptr;
    try {
        return new HostMessage(attributes);
    } catch (...) {
        // The constructor allocates the id string and may throw. The destructor does not run for
        // an object that was never fully built, so the list's reference has to be dropped here.
        attributes->release();
        return nullptr;
    }
}

vst3::tresult HostMessage::queryInterface(const char* interface_id, void** obj) noexcept {
    if (obj == nullptr)
        return vst3::kInvalidArgument;
    *obj = nullptr;
    if (interface_id == nullptr)
        return vst3::kInvalidArgument;
    if (vst3::uid_equals(interface_id, vst3::FUnknown::iid) ||
        vst3::uid_equals(interface_id, vst3::IMessage::iid)) {
        refs_.add();
        *obj = static_cast<vst3::IMessage*>(this);
        return vst3::kResultOk;
    }
    return vst3::kNoInterface;
}

vst3::uint32 HostMessage::addRef() noexcept {
    return refs_.add();
}

vst3::uint32 HostMessage::release() noexcept {
    const auto now = refs_.remove();
    if (now == 0)
        delete this;
    return static_cast<vst3::uint32>(now);
}

vst3::FIDString HostMessage::getMessageID() noexcept {
    const std::lock_guard guard(lock_);
    // The pointer outlives the lock. The string sits behind a unique_ptr and setMessageID moves
    // only that pointer, so the characters keep their address even when the string is short enough
    // to be stored inside the object.
    return id_->c_str();
}

void HostMessage::setMessageID(vst3::FIDString id) noexcept {
    try {
        // A null id is stored as an empty string.
        auto next = std::make_unique<std::string>(id == nullptr ? "" : id);
        const std::lock_guard guard(lock_);
        // Must come before the exchange: once the old id has been taken out of id_, a failing
        // push_back would destroy it while a caller may still be reading it.
        retired_ids_.reserve(retired_ids_.size() + 1);
        // The previous id may still be read through a pointer from getMessageID.
        retired_ids_.push_back(std::exchange(id_, std::move(next)));
    } catch (...) {
        // Out of memory: the id stays as it was.
    }
}

// Returns a borrowed pointer with no reference added, so a caller that keeps the list longer than
// the message must call addRef itself.
vst3::IAttributeList* HostMessage::getAttributes() noexcept {
    return attributes_;
}

} // namespace vst3_host

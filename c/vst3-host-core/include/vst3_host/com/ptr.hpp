#pragma once
// Counted interface references and the reference count of our own host objects.

#include <atomic>
#include <cstdint>
#include <limits>
#include <utility>

#include "vst3/base.hpp"

namespace vst3_host {

/// One counted reference to an interface: released when dropped, never shared implicitly.
template <class T> class ComPtr {
public:
    ComPtr() noexcept = default;
    /// Takes over a reference the caller already owns.
    static ComPtr adopt(T* raw) noexcept {
        ComPtr p;
        p.raw_ = raw;
        return p;
    }
    /// Adds a reference of its own.
    static ComPtr share(T* raw) noexcept {
        if (raw != nullptr)
            raw->addRef();
        return adopt(raw);
    }
    ComPtr(const ComPtr& other) noexcept : raw_(other.raw_) {
        if (raw_ != nullptr)
            raw_->addRef();
    }
    ComPtr(ComPtr&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(raw_, other.raw_);
        return *this;
    }
    ~ComPtr() { reset(); }

    void reset() noexcept {
        if (T* r = std::exchange(raw_, nullptr); r != nullptr)
            r->release();
    }
    /// Gives up the reference without releasing it.
    [[nodiscard]] T* detach() noexcept { return std::exchange(raw_, nullptr); }
    [[nodiscard]] T* get() const noexcept { return raw_; }
    T* operator->() const noexcept { return raw_; }
    T& operator*() const noexcept { return *raw_; }
    explicit operator bool() const noexcept { return raw_ != nullptr; }

    /// Asks the object for interface U; empty when it does not answer kResultOk with an object.
    template <class U> [[nodiscard]] ComPtr<U> query() const noexcept {
        if (raw_ == nullptr)
            return {};
        void* out = nullptr;
        if (raw_->queryInterface(U::iid.data(), &out) != vst3::kResultOk || out == nullptr)
            return {};
        return ComPtr<U>::adopt(static_cast<U*>(out));
    }

private:
    T* raw_ = nullptr;
};

/// The 64-bit reference count that follows the method table(s) of every host object.
class RefCount {
public:
    /// The new count. A count that cannot grow further stays where it is.
    std::uint32_t add() noexcept {
        std::int64_t now = count_.load();
        while (now >= 0 && now < std::numeric_limits<std::int64_t>::max()) {
            if (count_.compare_exchange_weak(now, now + 1))
                return static_cast<std::uint32_t>(now + 1);
        }
        return static_cast<std::uint32_t>(now);
    }
    /// The new count; 0 means the caller must destroy the object.
    std::int64_t remove() noexcept { return count_.fetch_sub(1) - 1; }
    [[nodiscard]] std::int64_t value() const noexcept { return count_.load(); }

private:
    std::atomic<std::int64_t> count_{1};
};

} // namespace vst3_host

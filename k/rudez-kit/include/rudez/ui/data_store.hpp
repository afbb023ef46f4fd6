#pragma once
// The typed per-context data store. Temporary entries live while the context lives; persisted
// entries are also written to the state file as text and read back at the next start, where
// each is decoded on first access in the type the reader asks for.

#include "rudez/ui/id.hpp"

#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rudez {

/// How a persisted type becomes text and back: a one-letter type tag, a colon and the value,
/// so that a value stored as one type never reads back as another.
template <class T> struct PersistTraits;

template <> struct PersistTraits<std::string> {
    static std::string encode(const std::string& v) { return "s:" + v; }
    static std::optional<std::string> decode(std::string_view text) {
        if (!text.starts_with("s:"))
            return std::nullopt;
        return std::string(text.substr(2));
    }
};
template <> struct PersistTraits<bool> {
    static std::string encode(bool v) { return v ? "b:1" : "b:0"; }
    static std::optional<bool> decode(std::string_view text) {
        if (text == "b:1")
            return true;
        if (text == "b:0")
            return false;
        return std::nullopt;
    }
};
template <> struct PersistTraits<std::int64_t> {
    static std::string encode(std::int64_t v) { return "i:" + std::to_string(v); }
    static std::optional<std::int64_t> decode(std::string_view text) {
        if (!text.starts_with("i:"))
            return std::nullopt;
        std::int64_t v = 0;
        const char* end = text.data() + text.size();
        auto [ptr, ec] = std::from_chars(text.data() + 2, end, v);
        if (ec != std::errc{} || ptr != end)
            return std::nullopt;
        return v;
    }
};

class DataStore {
public:
    template <class T> const T* get_temp(Id id) const {
        auto it = temp_.find(Key{id, typeid(T)});
        return it == temp_.end() ? nullptr : static_cast<const T*>(it->second.get());
    }
    template <class T> T* get_temp_mut(Id id) {
        auto it = temp_.find(Key{id, typeid(T)});
        return it == temp_.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    template <class T> void insert_temp(Id id, T value) {
        temp_[Key{id, typeid(T)}] = std::make_shared<T>(std::move(value));
    }
    template <class T> T& get_temp_or_insert(Id id, T fallback = T{}) {
        auto& slot = temp_[Key{id, typeid(T)}];
        if (!slot)
            slot = std::make_shared<T>(std::move(fallback));
        return *static_cast<T*>(slot.get());
    }
    template <class T> void remove_temp(Id id) { temp_.erase(Key{id, typeid(T)}); }

    /// The persisted value under `id`, decoded as T; absent when missing or not readable as T.
    template <class T> std::optional<T> get_persisted(Id id) {
        auto it = persisted_.find(id);
        if (it == persisted_.end())
            return std::nullopt;
        return PersistTraits<T>::decode(it->second);
    }
    template <class T> void insert_persisted(Id id, const T& value) {
        persisted_[id] = PersistTraits<T>::encode(value);
    }
    void remove_persisted(Id id) { persisted_.erase(id); }

    /// The encoded persisted entries in id order, as the state file stores them.
    const std::map<Id, std::string>& persisted_texts() const noexcept { return persisted_; }
    void load_persisted_text(Id id, std::string text) { persisted_[id] = std::move(text); }
    void clear_persisted() noexcept { persisted_.clear(); }

private:
    struct Key {
        Id id;
        std::type_index type;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept {
            return k.id.value ^ (k.type.hash_code() * 0x9e3779b97f4a7c15ULL);
        }
    };
    std::unordered_map<Key, std::shared_ptr<void>, KeyHash> temp_;
    std::map<Id, std::string> persisted_;
};

} // namespace rudez

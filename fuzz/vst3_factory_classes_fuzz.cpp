// The class information a factory hands over is written by the plug-in. Property: whatever the
// factory answers, every listed class has a 32-digit lower-case uid text, valid UTF-8 texts and
// the audio module category, and no more than the class limit are ever read. And the list is
// the one the factory's answers give by the inspection's rules, read here on their own: a count
// outside 0 ..= the limit fails; each index is read from the richest class information the
// factory offers and answers (Unicode, then the second form, then the first), only audio
// module classes are kept, in order, each with the lower-case hex of its cid, and its name and
// vendor (the factory's vendor when it gives none) where those are plain ASCII.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/utf8.hpp"
#include "check.hpp"
#include "vst3/vst3.hpp"
#include "vst3_host/bundle/module.hpp"

namespace {

// A factory whose answers all come from the fuzz input.
class FuzzFactory final : public vst3::IPluginFactory3 {
public:
    FuzzFactory(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    vst3::tresult queryInterface(const char* id, void** obj) override {
        *obj = nullptr;
        const int level = size_ > 0 ? data_[0] % 4 : 0;
        if (vst3::uid_equals(id, vst3::FUnknown::iid) ||
            vst3::uid_equals(id, vst3::IPluginFactory::iid) ||
            (level >= 2 && vst3::uid_equals(id, vst3::IPluginFactory2::iid)) ||
            (level >= 3 && vst3::uid_equals(id, vst3::IPluginFactory3::iid))) {
            *obj = this;
            return vst3::kResultOk;
        }
        return vst3::kNoInterface;
    }
    vst3::uint32 addRef() override { return 1; }
    vst3::uint32 release() override { return 1; }
    vst3::tresult getFactoryInfo(vst3::PFactoryInfo* info) override {
        fill(info, sizeof *info, 1);
        return byte(2) % 2 == 0 ? vst3::kResultOk : vst3::kResultFalse;
    }
    vst3::int32 countClasses() override {
        vst3::int32 count = 0;
        for (int i = 0; i < 4; ++i)
            count = static_cast<vst3::int32>(static_cast<vst3::uint32>(count) << 8 | byte(3 + i));
        // Mostly small counts, sometimes anything at all.
        return byte(7) % 8 == 0 ? count : count % 8;
    }
    vst3::tresult getClassInfo(vst3::int32 index, vst3::PClassInfo* info) override {
        return answer(index, info, sizeof *info, 11);
    }
    vst3::tresult getClassInfo2(vst3::int32 index, vst3::PClassInfo2* info) override {
        return answer(index, info, sizeof *info, 13);
    }
    vst3::tresult getClassInfoUnicode(vst3::int32 index, vst3::PClassInfoW* info) override {
        return answer(index, info, sizeof *info, 17);
    }
    vst3::tresult setHostContext(vst3::FUnknown*) override { return vst3::kResultOk; }
    vst3::tresult createInstance(vst3::FIDString, vst3::FIDString, void** obj) override {
        *obj = nullptr;
        return vst3::kNotImplemented;
    }

private:
    [[nodiscard]] std::uint8_t byte(std::size_t at) const {
        return size_ == 0 ? 0 : data_[at % size_];
    }
    void fill(void* out, std::size_t n, std::size_t seed) const {
        auto* bytes = static_cast<std::uint8_t*>(out);
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = byte(seed * 131 + i);
    }
    template <class Info>
    vst3::tresult answer(vst3::int32 index, Info* info, std::size_t n, std::size_t seed) const {
        fill(info, n, seed + static_cast<std::size_t>(index));
        // Often a proper audio module category, so that records get through to the checks.
        if (byte(seed + static_cast<std::size_t>(index)) % 2 == 0) {
            std::memset(info->category, 0, sizeof info->category);
            std::memcpy(info->category, vst3::kVstAudioEffectClass,
                        std::strlen(vst3::kVstAudioEffectClass));
        }
        return byte(seed * 7 + static_cast<std::size_t>(index)) % 3 == 0 ? vst3::kResultFalse
                                                                         : vst3::kResultOk;
    }

    const std::uint8_t* data_;
    std::size_t size_;
};

} // namespace

namespace {

// A fixed text up to its first zero: the text when it is printable ASCII, else none.
template <class Char> std::optional<std::string> ascii(const Char* text, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n && text[i] != 0; ++i) {
        const auto c = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(text[i]));
        if (c < 0x20 || c > 0x7e)
            return std::nullopt;
        out += static_cast<char>(c);
    }
    return out;
}

bool is_audio_module(const char* category) {
    const std::string_view audio = vst3::kVstAudioEffectClass;
    return strnlen(category, 32) == audio.size() &&
           std::memcmp(category, audio.data(), audio.size()) == 0;
}

struct ExpectedClass {
    std::string uid;
    std::optional<std::string> name;
    std::optional<std::string> vendor;
};

// The classes the factory's answers give.
std::optional<std::vector<ExpectedClass>> expected_classes(FuzzFactory& factory, int level) {
    const vst3::int32 count = factory.countClasses();
    if (count < 0 || count > vst3_host::max_factory_classes)
        return std::nullopt;
    vst3::PFactoryInfo info{};
    std::optional<std::string> factory_vendor = "";
    if (factory.getFactoryInfo(&info) == vst3::kResultOk)
        factory_vendor = ascii(info.vendor, sizeof info.vendor);
    std::vector<ExpectedClass> out;
    for (vst3::int32 index = 0; index < count; ++index) {
        ExpectedClass c;
        const std::uint8_t* cid = nullptr;
        const char* category = nullptr;
        vst3::PClassInfoW w{};
        vst3::PClassInfo2 i2{};
        vst3::PClassInfo i1{};
        if (level >= 3 && factory.getClassInfoUnicode(index, &w) == vst3::kResultOk) {
            cid = w.cid, category = w.category;
            c.name = ascii(w.name, 64);
            c.vendor = ascii(w.vendor, 64);
        } else if (level >= 2 && factory.getClassInfo2(index, &i2) == vst3::kResultOk) {
            cid = i2.cid, category = i2.category;
            c.name = ascii(i2.name, sizeof i2.name);
            c.vendor = ascii(i2.vendor, sizeof i2.vendor);
        } else if (factory.getClassInfo(index, &i1) == vst3::kResultOk) {
            cid = i1.cid, category = i1.category;
            c.name = ascii(i1.name, sizeof i1.name);
            c.vendor = "";
        } else {
            continue;
        }
        if (!is_audio_module(category))
            continue;
        for (std::size_t i = 0; i < 16; ++i) {
            c.uid += "0123456789abcdef"[cid[i] >> 4];
            c.uid += "0123456789abcdef"[cid[i] & 0xf];
        }
        if (c.vendor && c.vendor->empty())
            c.vendor = factory_vendor;
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzFactory factory(data, size);
    const auto classes =
        vst3_host::inspect_factory_classes(&factory, "/b.vst3", "/b.vst3/m.so", std::nullopt);
    const auto expected = expected_classes(factory, size > 0 ? data[0] % 4 : 0);
    fuzz::check(classes.has_value() == expected.has_value(),
                "a count outside 0 ..= the limit fails, and only it");
    if (!classes)
        return 0;
    fuzz::check(classes->size() == expected->size(), "exactly the audio module classes answered");
    for (std::size_t i = 0; i < classes->size(); ++i) {
        const auto& got = (*classes)[i];
        const ExpectedClass& want = (*expected)[i];
        fuzz::check(got.uid == want.uid, "a class's uid is its cid in hex");
        fuzz::check(!want.name || got.name == *want.name, "a class's plain name is read as given");
        fuzz::check(!want.vendor || got.vendor == *want.vendor,
                    "a class's plain vendor is read as given, else the factory's");
    }
    if (classes->size() > static_cast<std::size_t>(vst3_host::max_factory_classes))
        __builtin_trap();
    for (const auto& c : *classes) {
        const bool uid_ok =
            c.uid.size() == 32 && std::all_of(c.uid.begin(), c.uid.end(), [](char ch) {
                return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f');
            });
        if (!uid_ok || c.category != "Audio Module Class")
            __builtin_trap();
        for (const auto* text : {&c.name, &c.vendor, &c.version, &c.sub_categories})
            if (!base::is_valid_utf8(*text))
                __builtin_trap();
    }
    return 0;
}

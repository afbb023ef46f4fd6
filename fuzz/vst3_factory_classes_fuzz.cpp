// The class information a factory hands over is written by the plug-in. Property: whatever the
// factory answers, every listed class has a 32-digit lower-case uid text, valid UTF-8 texts and
// the audio module category, and no more than the class limit are ever read.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/utf8.hpp"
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzFactory factory(data, size);
    const auto classes =
        vst3_host::inspect_factory_classes(&factory, "/b.vst3", "/b.vst3/m.so", std::nullopt);
    if (!classes)
        return 0;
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

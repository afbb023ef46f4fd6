#pragma once
// The base of our VST3 declarations: scalar types, result codes, interface ids, FUnknown, the
// plug-in factory and the byte stream, written from the published binary interface as it is on
// Linux x86-64 (System V calling convention, no COM byte order in ids).
//
// Interfaces are abstract classes with pure virtual methods in the published slot order and no
// virtual destructor, so that their vtables are exactly the VST3 method tables: a plug-in never
// deletes a host object (or the reverse), it calls release().

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vst3 {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using tresult = std::int32_t;
using TBool = std::uint8_t;
using char8 = char;
using char16 = char16_t;
using TChar = char16_t;
using FIDString = const char*;
using String128 = TChar[128];
using CString = const char*;

// Result codes with their Linux (non-COM) values.
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

/// A 16-byte interface or class id. On Linux each of the four 32-bit groups is stored most
/// significant byte first, so the bytes read in the same order as the written groups.
struct Uid {
    uint8 bytes[16];

    /// The id as VST3 passes it: a pointer to its 16 bytes.
    [[nodiscard]] const char* data() const noexcept { return reinterpret_cast<const char*>(bytes); }
    friend constexpr bool operator==(const Uid&, const Uid&) = default;
};
static_assert(sizeof(Uid) == 16);

[[nodiscard]] constexpr Uid make_uid(uint32 g0, uint32 g1, uint32 g2, uint32 g3) noexcept {
    Uid u{};
    const uint32 groups[4] = {g0, g1, g2, g3};
    for (int g = 0; g < 4; ++g)
        for (int b = 0; b < 4; ++b)
            u.bytes[g * 4 + b] = static_cast<uint8>(groups[g] >> (24 - 8 * b));
    return u;
}

/// Whether a 16-byte id handed over by the other side equals `id`. A null pointer matches
/// nothing.
[[nodiscard]] inline bool uid_equals(const void* raw, const Uid& id) noexcept {
    return raw != nullptr && std::memcmp(raw, id.bytes, 16) == 0;
}

class FUnknown {
public:
    static constexpr Uid iid = make_uid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
    virtual tresult queryInterface(const char* iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;
};

class IBStream : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
    virtual tresult read(void* buffer, int32 num_bytes, int32* num_bytes_read) = 0;
    virtual tresult write(void* buffer, int32 num_bytes, int32* num_bytes_written) = 0;
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;
};
inline constexpr int32 kIBSeekSet = 0;
inline constexpr int32 kIBSeekCur = 1;
inline constexpr int32 kIBSeekEnd = 2;

class IPluginBase : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
};

struct PFactoryInfo {
    char8 vendor[64];
    char8 url[256];
    char8 email[128];
    int32 flags;
};
inline constexpr int32 kNoFlags = 0;
inline constexpr int32 kClassesDiscardable = 1 << 0;
inline constexpr int32 kLicenseCheck = 1 << 1;
inline constexpr int32 kComponentNonDiscardable = 1 << 3;
inline constexpr int32 kUnicode = 1 << 4;

inline constexpr int32 kManyInstances = 0x7FFFFFFF;

struct PClassInfo {
    uint8 cid[16];
    int32 cardinality;
    char8 category[32];
    char8 name[64];
};

struct PClassInfo2 {
    uint8 cid[16];
    int32 cardinality;
    char8 category[32];
    char8 name[64];
    uint32 class_flags;
    char8 sub_categories[128];
    char8 vendor[64];
    char8 version[64];
    char8 sdk_version[64];
};

struct PClassInfoW {
    uint8 cid[16];
    int32 cardinality;
    char8 category[32];
    char16 name[64];
    uint32 class_flags;
    char8 sub_categories[128];
    char16 vendor[64];
    char16 version[64];
    char16 sdk_version[64];
};

class IPluginFactory : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 countClasses() = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};

class IPluginFactory2 : public IPluginFactory {
public:
    static constexpr Uid iid = make_uid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    static constexpr Uid iid = make_uid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
    virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;
};

/// The category of audio processor classes.
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";

// Exported entry points of a module library.
using GetFactoryProc = IPluginFactory* (*)();
using ModuleEntryFunc = bool (*)(void* shared_library_handle);
using ModuleExitFunc = bool (*)();
inline constexpr const char* kGetPluginFactoryName = "GetPluginFactory";
inline constexpr const char* kModuleEntryName = "ModuleEntry";
inline constexpr const char* kModuleExitName = "ModuleExit";

static_assert(sizeof(PFactoryInfo) == 452);
static_assert(offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116);
static_assert(offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440);
static_assert(offsetof(PClassInfo2, class_flags) == 116);
static_assert(offsetof(PClassInfo2, sub_categories) == 120);
static_assert(offsetof(PClassInfo2, vendor) == 248);
static_assert(offsetof(PClassInfo2, version) == 312);
static_assert(offsetof(PClassInfo2, sdk_version) == 376);
static_assert(sizeof(PClassInfoW) == 696);
static_assert(offsetof(PClassInfoW, class_flags) == 180);
static_assert(offsetof(PClassInfoW, sub_categories) == 184);
static_assert(offsetof(PClassInfoW, vendor) == 312);
static_assert(offsetof(PClassInfoW, version) == 440);
static_assert(offsetof(PClassInfoW, sdk_version) == 568);

} // namespace vst3

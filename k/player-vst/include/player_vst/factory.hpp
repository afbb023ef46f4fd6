#pragma once
// The module's factory: describes the one instrument class and builds independent instances.

#include <cstddef>
#include <string_view>

#include "player_vst/plugin.hpp"
#include "vst3/base.hpp"

namespace player_vst {

[[nodiscard]] constexpr vst3::Uid make_class_id(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                                std::uint32_t d) noexcept {
    return vst3::make_uid(a, b, c, d);
}

/// "TrnlOstnAudio001".
inline constexpr vst3::Uid plugin_class_id =
    make_class_id(0x54726E6C, 0x4F73746E, 0x41756469, 0x6F303031);

inline constexpr std::string_view class_name = "Ostinel";
inline constexpr std::string_view class_version = "0.1.0";
inline constexpr std::string_view factory_vendor = "Tarnel Software";
inline constexpr std::string_view class_sub_categories = "Instrument|Synth";
inline constexpr std::string_view class_sdk_version = "VST 3.8.1";

/// Fills an 8-bit text field of `size` bytes: zeroed, then at most size − 1 bytes of the text.
void write_text8(char* field, std::size_t size, std::string_view text) noexcept;

/// A new factory with one reference; its instances take their session's steps from `steps`.
[[nodiscard]] vst3::IPluginFactory2* make_plugin_factory(TakeStepsSource steps) noexcept;

/// The body of createInstance.
[[nodiscard]] vst3::tresult create_plugin_instance(const TakeStepsSource& steps,
                                                   const vst3::Uid& class_id, const char* cid,
                                                   const char* iid, void** obj) noexcept;

} // namespace player_vst

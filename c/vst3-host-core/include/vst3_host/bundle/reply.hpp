#pragma once
// The one JSON record a probe child answers with, and the parent's reading of it. The child
// writes it compactly, keys in a fixed order; the parent reads it strictly, because the bytes
// come from a process that ran a plug-in's code.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vst3_host/error.hpp"
#include "vst3_host/model/descriptor.hpp"

namespace vst3_host {

/// The most bytes of one probe reply, on both sides of the channel.
inline constexpr std::size_t probe_reply_limit = 4194304;
/// The most classes the parent accepts from one reply.
inline constexpr std::size_t max_reply_classes = 4096;

/// {"version":1,"result":{"Ok":[classes]}} or {"version":1,"result":{"Err":"text"}}.
[[nodiscard]] std::string
encode_probe_reply(const std::expected<std::vector<FactoryClass>, std::string>& result);
/// The same envelope around a program list: {"Ok":{"presets":[...]}}.
[[nodiscard]] std::string
encode_presets_reply(const std::expected<std::vector<PresetEntry>, std::string>& result);
/// The reply unchanged when it fits probe_reply_limit, else the size-limit failure reply.
[[nodiscard]] std::string limit_probe_reply(std::string encoded);

/// The classes of a reply; a reply that does not read gives "invalid VST3 scanner reply: {}",
/// an Err reply "VST3 factory inspection failed: {}".
[[nodiscard]] std::expected<std::vector<FactoryClass>, ScanError>
decode_probe_reply(std::string_view bytes);

/// decode_probe_reply, at most max_reply_classes classes, each made a descriptor of the bundle.
[[nodiscard]] std::expected<std::vector<PluginDescriptor>, ScanError>
parse_probe_reply(std::string_view bytes, const std::filesystem::path& bundle_path,
                  const std::filesystem::path& module_path);

} // namespace vst3_host

#pragma once
// A hosted VST3 plug-in as the audio thread's insert. It hands a hosted instrument exactly the
// notes the program plays (through the note gates), passes the take's transport, renders without
// ever waiting for the plug-in's lock, fades over 5 ms when bypassed, and signals a failing
// plug-in through a shared flag instead of an error the audio thread would have to handle. The
// offline variant, for the WAV export, owns its own instance and waits for its lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "player/stream/insert.hpp"
#include "vst3_host/runtime/clock.hpp"
#include "vst3_host/runtime/events.hpp"
#include "vst3_host/runtime/instance.hpp"
#include "vst3_host/runtime/recipe.hpp"

namespace player {

inline constexpr std::size_t max_insert_block = 512;
inline constexpr double default_insert_tempo = 120.0; // BPM when the take has none

using SharedFlag = std::shared_ptr<std::atomic<bool>>;

class HostedInsert final : public InsertProcessor {
public:
    /// Waits for the plug-in's lock; 0 when the plug-in cannot be asked. Never on the audio
    /// thread.
    [[nodiscard]] std::uint32_t latency() noexcept override;
    /// 1..=512 frames in place; allocates, locks and waits for nothing in the live variant.
    std::expected<void, std::string_view> process(const InsertBlockContext& context,
                                                  std::span<float> left,
                                                  std::span<float> right) noexcept override;

    [[nodiscard]] float wet() const noexcept { return wet_; }
    [[nodiscard]] bool instrument() const noexcept { return instrument_; }
    [[nodiscard]] bool blocking() const noexcept { return blocking_; }
    [[nodiscard]] const vst3_host::SharedPlugin& plugin() const noexcept { return plugin_; }

private:
    HostedInsert(vst3_host::SharedPlugin plugin, std::uint32_t sample_rate, SharedFlag bypassed,
                 SharedFlag failed, bool blocking) noexcept;
    friend std::unique_ptr<HostedInsert> new_plugin_insert(vst3_host::SharedPlugin plugin,
                                                           std::uint32_t sample_rate,
                                                           SharedFlag bypassed, SharedFlag failed,
                                                           bool blocking);

    vst3_host::SharedPlugin plugin_;
    NoteGates gates_;
    SharedFlag bypassed_;
    SharedFlag failed_;
    double sample_rate_;
    std::array<float, 2 * max_insert_block> scratch_{}; // left block, then right block
    float wet_;                                         // 0..1, the bypass crossfade gain
    bool instrument_;
    bool blocking_;
    std::array<vst3_host::NoteInput, gate_event_capacity> notes_{}; // the gates' events, as sent
};

/// `wet` starts at its target (0 when bypassed), so a new insert does not fade in.
[[nodiscard]] std::unique_ptr<HostedInsert> new_plugin_insert(vst3_host::SharedPlugin plugin,
                                                              std::uint32_t sample_rate,
                                                              SharedFlag bypassed,
                                                              SharedFlag failed, bool blocking);

/// The plug-in's latency in frames, or 0 when it cannot be asked; waits for its lock.
[[nodiscard]] std::uint32_t plugin_insert_latency(const vst3_host::SharedPlugin& plugin) noexcept;

/// The transport a hosted insert hands the plug-in for one block: 120 BPM and position 0 when
/// the take has no tempo or position, 4/4 always.
[[nodiscard]] vst3_host::TransportSettings insert_transport(const InsertTransport& transport,
                                                            double sample_rate) noexcept;

/// The WAV export's insert: a fresh offline instance from the recipe, prepared for 512-frame
/// blocks at `sample_rate`, with flags of its own; else the host's error.
[[nodiscard]] std::expected<std::unique_ptr<InsertProcessor>, vst3_host::HostError>
build_offline_insert(vst3_host::ExportRecipe recipe, std::uint32_t sample_rate);

} // namespace player

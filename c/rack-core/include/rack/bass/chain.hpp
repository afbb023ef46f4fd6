#pragma once
// Turning a take's program reference into the rack chain its instrument plays through.
//
// A chain is built on the control side, moved to the audio thread inside its instrument and
// freed on the control side again; the audio thread only processes and resets it.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "rack/bass/program.hpp"

namespace rack {

/// Which product line a program belongs to; only the bass family has a rack.
enum class ProgramFamily : std::uint8_t {
    Guitar = 0,
    Bass = 1,
    Keys = 2,
};

struct PreparedChainState;

/// The rack instantiated for one instrument and sample rate. Opaque to the instrument that owns
/// it; nothing in it allocates after preparation.
class PreparedChain {
public:
    PreparedChain(PreparedChain&&) noexcept;
    PreparedChain& operator=(PreparedChain&&) noexcept;
    PreparedChain(const PreparedChain&) = delete;
    PreparedChain& operator=(const PreparedChain&) = delete;
    ~PreparedChain();

private:
    friend void process_prepared_chain(PreparedChain&, std::span<float>, std::span<float>) noexcept;
    friend void reset_prepared_chain(PreparedChain&) noexcept;
    explicit PreparedChain(std::unique_ptr<PreparedChainState> state) noexcept;
    std::unique_ptr<PreparedChainState> state_;
};

/// The chain for a program reference: "Invalid program" for a rate outside 16000..=192000 Hz or
/// an invalid factory name; no chain for "direct", for a factory id the family does not list
/// and for a user key that matches no imported preset.
[[nodiscard]] std::expected<std::optional<std::unique_ptr<PreparedChain>>, std::string>
prepare_program_chain(ProgramFamily family, const PatchSource& patch, std::uint32_t sample_rate);

/// Audio thread: processes min(left, right) frames of both buffers in place.
void process_prepared_chain(PreparedChain& chain, std::span<float> left,
                            std::span<float> right) noexcept;

/// Audio thread: clears every module's state, latency buffers and meters.
void reset_prepared_chain(PreparedChain& chain) noexcept;

} // namespace rack

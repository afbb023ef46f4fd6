#include "rack/bass/chain.hpp"

#include <variant>

namespace rack {

// The modules arrive with the rack itself; until then a chain carries no state.
struct PreparedChainState {};

PreparedChain::PreparedChain(std::unique_ptr<PreparedChainState> state) noexcept
    : state_(std::move(state)) {}
PreparedChain::PreparedChain(PreparedChain&&) noexcept = default;
PreparedChain& PreparedChain::operator=(PreparedChain&&) noexcept = default;
PreparedChain::~PreparedChain() = default;

namespace {

constexpr std::uint32_t min_chain_rate = 16000;
constexpr std::uint32_t max_chain_rate = 192000;

} // namespace

std::expected<std::optional<std::unique_ptr<PreparedChain>>, std::string>
prepare_program_chain(ProgramFamily family, const PatchSource& patch, std::uint32_t sample_rate) {
    if (sample_rate < min_chain_rate || sample_rate > max_chain_rate ||
        !is_valid_program_name(patch))
        return std::unexpected(std::string("Invalid program"));
    // No family lists factory programs or imported presets yet, so every reference, whatever
    // the family, leaves the instrument without a rack; an unmatched reference is no error.
    static_cast<void>(family);
    return std::optional<std::unique_ptr<PreparedChain>>{};
}

void process_prepared_chain(PreparedChain& chain, std::span<float> left,
                            std::span<float> right) noexcept {
    static_cast<void>(chain);
    static_cast<void>(left);
    static_cast<void>(right);
}

void reset_prepared_chain(PreparedChain& chain) noexcept {
    static_cast<void>(chain);
}

} // namespace rack

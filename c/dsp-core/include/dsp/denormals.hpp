#pragma once
// Subnormal floats cost the processor a slow path on every operation that touches them, and
// the decaying tails of filters, drives and reverbs turn into subnormals for seconds after
// every note: silence after playing would cost far more than silence before it. Every audio
// thread therefore runs its rendering with flush-to-zero (subnormal results become 0) and
// denormals-are-zero (subnormal inputs read as 0), and gives the thread back as it found it,
// since a plug-in host or a caller may rely on its own setting.

#include <cstdint>

namespace dsp {

/// The two MXCSR bits: flush-to-zero (bit 15) and denormals-are-zero (bit 6).
inline constexpr std::uint32_t flush_denormal_bits = 0x8040;

/// The calling thread's floating-point control word (MXCSR); 0 where there is none.
[[nodiscard]] std::uint32_t float_control_word() noexcept;
void set_float_control_word(std::uint32_t word) noexcept;

/// For its lifetime, the calling thread flushes subnormals to zero; the destructor restores
/// the control word it found. Not copyable or movable: it belongs to one thread's scope.
class FlushDenormals {
public:
    FlushDenormals() noexcept;
    ~FlushDenormals();
    FlushDenormals(const FlushDenormals&) = delete;
    FlushDenormals& operator=(const FlushDenormals&) = delete;

private:
    std::uint32_t saved_;
};

} // namespace dsp

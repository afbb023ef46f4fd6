/*
 * Reads and writes MXCSR through SSE intrinsics; without SSE the word reads 0 and the guard
 * changes nothing.
 */
#include "dsp/denormals.hpp"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace dsp {

std::uint32_t float_control_word() noexcept {
#if defined(__SSE__)
    return _mm_getcsr();
#else
    return 0;
#endif
}

void set_float_control_word([[maybe_unused]] std::uint32_t word) noexcept {
#if defined(__SSE__)
    _mm_setcsr(word);
#endif
}

FlushDenormals::FlushDenormals() noexcept : saved_(float_control_word()) {
    if ((saved_ & flush_denormal_bits) != flush_denormal_bits)
        set_float_control_word(saved_ | flush_denormal_bits);
}

FlushDenormals::~FlushDenormals() {
    // Restores the whole word, so rounding or exception-flag changes made inside the scope are
    // undone too.
    if (float_control_word() != saved_)
        set_float_control_word(saved_);
}

} // namespace dsp

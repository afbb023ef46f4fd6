// Performance files from outside. A file that opens saves, reopens equal, and saves again
// byte for byte; one that does not open gives a non-empty, well-formed message.

#include <cstdint>

#include "base/utf8.hpp"
#include "check.hpp"
#include "player/model/document/file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    const player::InstrumentProfile& profile = player::bass_profile();

    const auto saved = player::load_performance_file(bytes, profile);
    if (!saved) {
        fuzz::check(!saved.error().empty(), "an error has a message");
        fuzz::check(base::is_valid_utf8(saved.error()), "an error message is valid UTF-8");
        return 0;
    }
    const auto written = player::write_performance_file(*saved, profile);
    fuzz::check(written.has_value(), "a performance that opens saves");
    const auto reopened = player::load_performance_file(*written, profile);
    fuzz::check(reopened.has_value(), "a saved performance reopens");
    fuzz::check(*reopened == *saved, "a saved performance reopens equal");
    const auto rewritten = player::write_performance_file(*reopened, profile);
    fuzz::check(rewritten && *rewritten == *written, "saving again gives the same bytes");
    return 0;
}

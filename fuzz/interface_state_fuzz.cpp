// The interface state file is read back at every start and may have been edited or damaged.
// Whatever its text: every persisted entry read from it is valid UTF-8, and writing the state
// and reading it again gives the same entries.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "base/utf8.hpp"
#include "rudez/ui/context.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static rudez::Context first(std::make_shared<rudez::MemoryTextureStore>());
    static rudez::Context second(std::make_shared<rudez::MemoryTextureStore>());
    first.load_state_text(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& [id, text] : first.data().persisted_texts())
        if (!base::is_valid_utf8(text))
            std::abort();
    second.load_state_text(first.state_text());
    if (second.data().persisted_texts() != first.data().persisted_texts())
        std::abort();
    return 0;
}

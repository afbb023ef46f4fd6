// The interface state file is read back at every start and may have been edited or damaged.
// Whatever its text: every persisted entry read from it is valid UTF-8, and writing the state
// and reading it again gives the same entries. Each input also builds a state file of entries
// (ids, texts of any characters with '\', line feeds and carriage returns escaped), with lines
// the reader skips and other sections around, written here by the file's rules: the entries
// read are exactly those written, a later one of an id replacing the earlier.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "check.hpp"
#include "generate.hpp"
#include "rudez/ui/context.hpp"

namespace {

std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string hex16(std::uint64_t v) {
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4)
        out[static_cast<std::size_t>(i)] = "0123456789abcdef"[v & 0xf];
    return out;
}

// A state file built from the draws; `entries` gets what it holds.
std::string build_state(fuzz::Source& s, std::map<rudez::Id, std::string>& entries) {
    static constexpr std::string_view skipped[] = {"junk",
                                                   "0123=short",
                                                   "0123456789abcdeX=bad digit",
                                                   "0123456789ABCDEF=upper case",
                                                   "0123456789abcdef=bad \\escape",
                                                   "0123456789abcdef=cut \\"};
    std::string text;
    if (s.chance(64))
        text += "[Window][Other]\nPos=10,20\n\n";
    text += "[Rudez][Data]\n";
    for (std::size_t n = s.below(8); n > 0; --n) {
        if (s.chance(32)) {
            text += skipped[s.below(std::size(skipped))];
            text += '\n';
            continue;
        }
        const std::uint64_t id = s.chance(64) && !entries.empty() ? entries.begin()->first.value
                                                                  : s.take<std::uint64_t>();
        std::u32string value = fuzz::draw_text(s, 16);
        for (char32_t& c : value)
            if (c == 0)
                c = '\\'; // the file is read as text up to a zero byte
        entries[rudez::Id{id}] = fuzz::utf8(value);
        text += hex16(id) + "=" + escaped(fuzz::utf8(value));
        text += s.chance(32) ? "\r\n" : "\n";
    }
    if (s.chance(64))
        text += "\n[Window][After]\nSize=100,100\n";
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static rudez::Context first(std::make_shared<rudez::MemoryTextureStore>());
    static rudez::Context second(std::make_shared<rudez::MemoryTextureStore>());
    first.load_state_text(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& [id, text] : first.data().persisted_texts())
        fuzz::check(base::is_valid_utf8(text), "entries are valid UTF-8");
    second.load_state_text(first.state_text());
    fuzz::check(second.data().persisted_texts() == first.data().persisted_texts(),
                "written entries read back the same");

    fuzz::Source s(data, size);
    std::map<rudez::Id, std::string> entries;
    first.load_state_text(build_state(s, entries));
    fuzz::check(first.data().persisted_texts() == entries, "a file's entries are read exactly");
    return 0;
}

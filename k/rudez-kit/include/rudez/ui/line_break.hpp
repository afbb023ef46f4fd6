#pragma once
// Breaking text into lines that fit a width, for every script the interface shows. Latin,
// Cyrillic and Korean text breaks at spaces; Chinese and Japanese are written without spaces, so
// a line may also end between any two ideographs or kana, except before closing punctuation (a
// line never starts with "。" or "）") and after opening punctuation. A word wider than the whole
// width (a long Latin word, a long Korean word) is cut between two characters. Lines always end
// on a UTF-8 character boundary.

#include <functional>
#include <string_view>
#include <vector>

struct ImFont;

namespace rudez {

/// Whether a line may end between `before` and `after` when no space separates them.
bool may_break_between(char32_t before, char32_t after) noexcept;

/// The lines of `text`, each a view into it, none wider than `max_width` by `width` unless it
/// is a single character. Spaces at a break belong to neither line; "\n" always breaks. An
/// empty text is one empty line.
std::vector<std::string_view> break_lines(std::string_view text, float max_width,
                                          const std::function<float(std::string_view)>& width);

/// `break_lines` measured in `font` (nullptr: the default font) at `size` points.
std::vector<std::string_view> wrap_text(std::string_view text, float max_width, float size,
                                        ImFont* font);

} // namespace rudez

/*
 * Decodes the text into code points with their byte offsets and moves both ends inward past white
 * space. It then cuts the original bytes between the first and last kept code point, so the kept
 * bytes are copied unchanged.
 */
#include "commands/connection/trim_white_space.hpp"

#include <vector>

#include "convert/utf8.hpp"

namespace qm::commands {

std::string trim_white_space(std::string_view text) {
    const std::vector<convert::CodePoint> characters = convert::decode_utf8(text);
    std::size_t first = 0;
    std::size_t last = characters.size();
    while (first < last && convert::is_unicode_white_space(characters[first].value)) ++first;
    while (last > first && convert::is_unicode_white_space(characters[last - 1].value)) --last;
    if (first == last) return {};
    const std::size_t begin = characters[first].offset;
    const std::size_t end = characters[last - 1].offset + characters[last - 1].length;
    return std::string(text.substr(begin, end - begin));
}

}  // namespace qm::commands

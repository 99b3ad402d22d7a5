#pragma once
// Group names are stored without white space around them.
#include <string>
#include <string_view>

namespace qm::commands {

// The text without the characters of the Unicode White_Space property at either end (not only ASCII blanks:
// also no-break, ideographic and the other Unicode spaces, line and paragraph separators). Ill-formed bytes
// are not white space and stay as they are.
std::string trim_white_space(std::string_view text);

}  // namespace qm::commands

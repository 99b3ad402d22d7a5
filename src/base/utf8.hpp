#pragma once
// Writing one Unicode code point as UTF-8.
#include <string>

namespace qm {

// Appends the code point's UTF-8 bytes (one to four) to `out`.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace qm

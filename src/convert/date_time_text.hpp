#pragma once
// Date-time texts: RFC 3339 in UTC, written and read.

#include "convert/result.hpp"
#include "opcua/builtin_types.hpp"

#include <string>
#include <string_view>

namespace qm::convert {

// "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]+00:00". The fraction appears only when the sub-second part is
// not zero, with 3 digits for whole milliseconds, 6 for whole microseconds, else 9. A year outside 0..9999 is
// written with its sign and at least four digits ("+10000", "-0001").
std::string datetime_text(opcua::DateTime value);
// The same text appended to `out`.
void append_datetime_text(std::string& out, opcua::DateTime value);

// Reads an RFC 3339 date-time (no trimming; 'T', 't' or ' ' between date and time; 'Z', 'z' or a numeric
// offset with '+', '-' or U+2212). Fraction digits finer than 100 ns are dropped. A leap second (second 60)
// is carried into the first second of the next minute, keeping its fraction. Fails with a detail text:
// "premature end of input", "input contains invalid characters", "input is out of range", "trailing input".
Result<opcua::DateTime> parse_rfc3339(std::string_view text);

}  // namespace qm::convert

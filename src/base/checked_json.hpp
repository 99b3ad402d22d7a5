#pragma once
// Reads JSON text from outside (a request line, a page message, a file) into a value, checking what the plain reader
// lets through: a member given twice in one object (the plain reader keeps the last silently) and nesting so deep
// that working on the value recursively would overflow the stack. Reading itself never recurses.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace qm {

inline constexpr std::size_t max_json_depth = 512;

// The first rule a text broke. `path` leads from the outermost value to the offending one: an object member's name,
// or nothing for an array element. For a duplicate member the path ends with its name.
struct JsonFault {
    std::vector<std::optional<std::string>> path;
    std::string reason;  // "duplicate field `{}`" or "nested deeper than 512 levels"

    // The name of the member directly below the outermost object's member `outer` that the fault lies in, when it
    // lies in one ("args" → the argument's name).
    std::optional<std::string> member_below(std::string_view outer) const;
};

struct CheckedJson {
    // Discarded (is_discarded()) when the text is not JSON. With a fault the value is still whole, except that a
    // value nested too deeply is read as null and a duplicate member keeps its first value.
    Json value;
    std::optional<JsonFault> fault;
};

CheckedJson parse_checked_json(std::string_view text);

}  // namespace qm

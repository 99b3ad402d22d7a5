#pragma once
// The reasons the argument reader gives for a JSON value of the wrong kind or range, in the reader's usual form:
// "invalid type: {unexpected}, expected {expected}" and "invalid value: {unexpected}, expected {expected}".
#include <string>

#include "base/json.hpp"

namespace qm::commands {

// How a JSON value is named in a reason: null, boolean `true`, integer `5`, floating point `1.5`,
// string "x", sequence, map.
std::string describe_unexpected(const Json& value);

std::string invalid_type(const Json& value, const std::string& expected);
std::string invalid_value(const Json& value, const std::string& expected);

}  // namespace qm::commands

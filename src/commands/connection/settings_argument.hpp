#pragma once
// Reads the "settings" argument of set_connection_settings into a record, as the JSON reader reads a structure:
// an object with each of the six members once (in any order, other members ignored), or an array of the six
// values in member order. The mode is "subscription" or "polling", or an object with that name as its only
// member and null as its value.
#include "base/json.hpp"
#include "convert/result.hpp"
#include "state/connection_settings.hpp"

namespace qm::commands {

// The record as sent (not yet brought into its limits), or the reader's reason: "missing field `{}`",
// "duplicate field `{}`", "unknown variant `{}`, expected `subscription` or `polling`", "invalid type: …",
// "invalid value: …" or "invalid length {}, expected …".
convert::Result<state::ConnectionSettings> connection_settings_from_json(const Json& value);

}  // namespace qm::commands

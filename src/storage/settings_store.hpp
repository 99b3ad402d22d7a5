#pragma once
// The rows of table settings: one per ConnectionSettings field, key = the field name, value = a text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/sqlite.hpp"
#include "state/app_state.hpp"

namespace qm::storage {

// The value text stored under the key, or nothing when there is no row. Throws StorageError.
std::optional<std::string> get_setting(Database& database, std::string_view key);

// The number of a stored value text: an optional single '+', then one or more ASCII digits and nothing else,
// at most 4294967295 (leading zeros allowed). Nothing for any other text.
std::optional<std::uint32_t> parse_setting_u32(std::string_view text);

// get_setting's text read as a number; nothing when there is no row, the read fails or the text is no number.
std::optional<std::uint32_t> get_setting_u32(Database& database, std::string_view key);

// Inserts the row or replaces its value. Throws StorageError.
void upsert_setting(Database& database, std::string_view key, std::string_view value);

// Reads the record key by key (each read under the database lock of its own), bringing stored numbers into
// their limits; a missing, unreadable or malformed row gives the field's default. Never fails.
state::ConnectionSettings read_connection_settings(state::AppState& state);

}  // namespace qm::storage

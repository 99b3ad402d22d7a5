#pragma once
// A command's arguments as a typed record. Each record lists its fields once, in reading order, with the key the
// page sends; read_arguments fills the record from the payload field by field, so the first failing field
// decides the error and the command's body only ever sees a complete record.
//
//   struct RenameGroupArguments {
//       std::string old_name;
//       std::string new_name;
//       static constexpr auto fields() {
//           return std::make_tuple(Field{"oldName", &RenameGroupArguments::old_name},
//                                  Field{"newName", &RenameGroupArguments::new_name});
//       }
//   };
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/field.hpp"
#include "commands/support/command_arguments.hpp"

namespace qm::commands {

// A record's fields are Fields whose names are the keys the page sends. The member's type decides how the value is
// read: std::string a text, std::optional<std::string> a text that may be absent or null, std::uint16_t a port (u16),
// bool a boolean, std::vector<std::string> a list of texts, Json a structured value that the body converts itself
// (only its presence is checked here). A command's own member type is read by a
// read_value(const CommandArguments&, std::string_view key, Member&) declared beside that type.

template <class Record>
concept ArgumentRecord = std::is_default_constructible_v<Record> && requires {
    Record::fields();
};

// The record of a command that reads no arguments.
struct NoArguments {
    static constexpr auto fields() { return std::tuple<>(); }
};

namespace detail {

inline void read_value(const CommandArguments& arguments, std::string_view key, std::string& value) {
    value = arguments.text(key);
}
inline void read_value(const CommandArguments& arguments, std::string_view key, std::optional<std::string>& value) {
    value = arguments.optional_text(key);
}
inline void read_value(const CommandArguments& arguments, std::string_view key, std::uint16_t& value) {
    value = arguments.u16(key);
}
inline void read_value(const CommandArguments& arguments, std::string_view key, bool& value) {
    value = arguments.boolean(key);
}
inline void read_value(const CommandArguments& arguments, std::string_view key, std::vector<std::string>& value) {
    value = arguments.text_list(key);
}
inline void read_value(const CommandArguments& arguments, std::string_view key, Json& value) {
    value = arguments.value(key);
}

}  // namespace detail

// Reads every field of the record in declared order. The first failure throws its CommandError
// ("invalid args `{key}` for command `{command}`: {reason}") and the fields after it are not read.
template <ArgumentRecord Record>
Record read_arguments(const CommandArguments& arguments) {
    Record record{};
    using detail::read_value;
    std::apply([&](const auto&... field) { (read_value(arguments, field.name, record.*field.member), ...); },
               Record::fields());
    return record;
}

}  // namespace qm::commands

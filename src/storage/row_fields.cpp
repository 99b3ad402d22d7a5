/*
 * Builds comma-separated SQL fragments from field names. append_item puts ", " only between items,
 * so an empty name list gives an empty string.
 */
#include "storage/row_fields.hpp"

namespace qm::storage {
namespace {

std::string quoted(std::string_view name) {
    std::string text = "\"";
    text += name;
    text += '"';
    return text;
}

void append_item(std::string& list, const std::string& item) {
    if (!list.empty()) list += ", ";
    list += item;
}

}  // namespace

std::string column_list(const std::vector<std::string_view>& names) {
    std::string list;
    for (const std::string_view name : names) append_item(list, quoted(name));
    return list;
}

std::string parameter_list(const std::vector<std::string_view>& names) {
    std::string list;
    // Numbered from 1 to match bind_fields: three names give "?1, ?2, ?3".
    for (std::size_t index = 1; index <= names.size(); ++index) append_item(list, "?" + std::to_string(index));
    return list;
}

std::string excluded_assignments(const std::vector<std::string_view>& names, std::string_view key) {
    std::string list;
    for (const std::string_view name : names) {
        // Names id and name with key "id" give "name" = excluded."name".
        if (name != key) append_item(list, quoted(name) + " = excluded." + quoted(name));
    }
    return list;
}

}  // namespace qm::storage

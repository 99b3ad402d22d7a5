#pragma once
// Statements that follow a record's field list (state/record_fields.hpp): the list gives the column names, the
// order of the parameters ?1, ?2 … and the order of the columns read. A text field is a TEXT column, a bool an
// INTEGER column of 0 or 1.
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/sqlite.hpp"
#include "state/record_fields.hpp"

namespace qm::storage {

namespace detail {

inline void bind_value(Statement& statement, int index, const std::string& value) { statement.bind_text(index, value); }
inline void bind_value(Statement& statement, int index, bool value) { statement.bind_int64(index, value ? 1 : 0); }
inline void read_value(const Statement& statement, int index, std::string& value) {
    value = statement.column_text(index);
}
inline void read_value(const Statement& statement, int index, bool& value) {
    value = statement.column_int64(index) != 0;
}

}  // namespace detail

template <class Fields>
std::vector<std::string_view> field_names(const Fields& fields) {
    return std::apply([](const auto&... field) { return std::vector<std::string_view>{field.name...}; }, fields);
}

// "\"id\", \"name\", …": every name quoted, as some ("group") are SQL key words.
std::string column_list(const std::vector<std::string_view>& names);
// "?1, ?2, …", one parameter per name.
std::string parameter_list(const std::vector<std::string_view>& names);
// "\"name\" = excluded.\"name\", …" for every name but the conflict key: an upsert's rewrite of the row.
std::string excluded_assignments(const std::vector<std::string_view>& names, std::string_view key);

// Binds the fields to ?1, ?2 … in listed order.
template <class Record, class Fields>
Statement& bind_fields(Statement& statement, const Record& record, const Fields& fields) {
    int index = 1;
    for_each_field(record, fields,
                   [&](std::string_view, const auto& value) { detail::bind_value(statement, index++, value); });
    return statement;
}

// Reads the current row's columns 0, 1 … into the fields in listed order.
template <class Record, class Fields>
void read_fields(const Statement& statement, Record& record, const Fields& fields) {
    int index = 0;
    for_each_field(record, fields,
                   [&](std::string_view, auto& value) { detail::read_value(statement, index++, value); });
}

// Every row of a SELECT of the record's columns, in the statement's order.
template <state::FieldRecord Record>
std::vector<Record> read_rows(Statement& statement) {
    std::vector<Record> rows;
    while (statement.step()) {
        Record record{};
        read_fields(statement, record, Record::fields());
        rows.push_back(std::move(record));
    }
    return rows;
}

}  // namespace qm::storage

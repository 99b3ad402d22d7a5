#pragma once
// The JSON form of a record with a field list: one member per field, named and ordered as the list says.
#include <string>

#include "base/json.hpp"
#include "state/record_fields.hpp"

namespace qm::state {

// Adds the listed fields of `record` to the object `json`, in listed order.
template <class Record, class Fields>
void write_fields(Json& json, const Record& record, const Fields& fields) {
    for_each_field(record, fields, [&](std::string_view name, const auto& value) { json[std::string(name)] = value; });
}

template <FieldRecord Record>
Json fields_json(const Record& record) {
    Json json = Json::object();
    write_fields(json, record, Record::fields());
    return json;
}

}  // namespace qm::state

#pragma once
// A record's fields listed once, in order, each with the name it has in the database and in JSON and the member
// that holds it. The row binding, the row loading and the JSON form of a record all follow that one list:
//
//   struct MonitorInfo {
//       std::string id;
//       std::string name;
//       static constexpr auto fields() {
//           return std::make_tuple(RecordField{"id", &MonitorInfo::id}, RecordField{"name", &MonitorInfo::name});
//       }
//   };
#include <string_view>
#include <tuple>

namespace qm::state {

template <class Record, class Member>
struct RecordField {
    std::string_view name;
    Member Record::*member;
};
template <class Record, class Member>
RecordField(const char*, Member Record::*) -> RecordField<Record, Member>;

template <class Record>
concept FieldRecord = requires {
    Record::fields();
};

// Calls visit(name, member) for each field of `fields` in listed order; member refers into `record`, const when
// the record is.
template <class Record, class Fields, class Visit>
void for_each_field(Record& record, const Fields& fields, Visit&& visit) {
    std::apply([&](const auto&... field) { (visit(field.name, record.*field.member), ...); }, fields);
}

}  // namespace qm::state

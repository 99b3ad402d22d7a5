#pragma once
// One field of a record or structure, listed once with its name and the member that holds it. A type lists its
// fields in order in a static fields() that returns a tuple of them; what the name means (a wire name, a column
// and JSON member, an argument key) is up to the code that walks the list:
//
//   struct MonitorInfo {
//       std::string id;
//       std::string name;
//       static constexpr auto fields() {
//           return std::make_tuple(Field{"id", &MonitorInfo::id}, Field{"name", &MonitorInfo::name});
//       }
//   };
#include <string_view>
#include <tuple>

namespace qm {

template <class Record, class Member>
struct Field {
    std::string_view name;
    Member Record::*member;
};
template <class Record, class Member>
Field(const char*, Member Record::*) -> Field<Record, Member>;

// Calls visit(name, member) for each field of `fields` in listed order; member refers into `record`, const when
// the record is.
template <class Record, class Fields, class Visit>
void for_each_field(Record& record, const Fields& fields, Visit&& visit) {
    std::apply([&](const auto&... field) { (visit(field.name, record.*field.member), ...); }, fields);
}

}  // namespace qm

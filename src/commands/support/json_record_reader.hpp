#pragma once
// Reads a record the page sends either as an object (members in any order, each once, every one present) or as an
// array of its members in declared order, with the same refusal texts as the argument readers.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "commands/support/json_reader_text.hpp"

namespace qm::commands {

// The first reason a value is refused; caught once, where the reading started.
struct JsonRefusal {
    std::string reason;
};

template <class Record>
struct RecordMember {
    std::string_view name;
    void (*read)(const Json& value, Record& record);
};

template <class Record, std::size_t Count>
Record read_record(const Json& value, const std::array<RecordMember<Record>, Count>& members,
                   std::string_view record_name) {
    Record record{};
    if (value.is_object()) {
        // Members in the order they were sent: a refused value fails at once, before missing members are looked for.
        std::array<bool, Count> seen{};
        for (const auto& member : value.items()) {
            for (std::size_t index = 0; index < Count; ++index) {
                if (members[index].name != member.key()) continue;
                if (seen[index]) throw JsonRefusal{"duplicate field `" + member.key() + "`"};
                seen[index] = true;
                members[index].read(member.value(), record);
            }
        }
        for (std::size_t index = 0; index < Count; ++index) {
            if (!seen[index]) throw JsonRefusal{"missing field `" + std::string(members[index].name) + "`"};
        }
        return record;
    }
    if (value.is_array()) {
        for (std::size_t index = 0; index < Count; ++index) {
            if (index == value.size()) {
                throw JsonRefusal{"invalid length " + std::to_string(index) + ", expected struct " +
                                  std::string(record_name) + " with " + std::to_string(Count) + " elements"};
            }
            members[index].read(value[index], record);
        }
        if (value.size() > Count) {
            throw JsonRefusal{"invalid length " + std::to_string(value.size()) + ", expected fewer elements in array"};
        }
        return record;
    }
    throw JsonRefusal{invalid_type(value, "struct " + std::string(record_name))};
}

}  // namespace qm::commands

#pragma once
// read_record (json_record_reader.hpp) for a record read straight from JSON text: the same forms (an object with its
// members in any order, each once, every one present, others skipped; or an array of its members in declared order)
// and the same refusal texts.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/json_pull.hpp"
#include "commands/support/json_record_reader.hpp"

namespace qm::commands {

template <class Record>
struct PulledMember {
    std::string_view name;
    void (*read)(JsonPull& json, Record& record);
};

// The next string, or the refusal "invalid type: {}, expected a string".
inline std::string pull_text(JsonPull& json) {
    if (json.peek() != JsonKind::string) throw JsonRefusal{invalid_type(json.read_value(), "a string")};
    return json.read_string();
}

template <class Record, std::size_t Count>
Record pull_record(JsonPull& json, const std::array<PulledMember<Record>, Count>& members,
                   std::string_view record_name) {
    Record record{};
    const JsonKind kind = json.peek();
    if (kind == JsonKind::object) {
        // Members in the order they were sent: a refused value fails at once, before missing members are looked for.
        std::array<bool, Count> seen{};
        json.begin_object();
        for (std::string_view name; json.next_member_name(name);) {
            std::size_t index = 0;
            while (index < Count && members[index].name != name) ++index;
            if (index == Count) {
                json.skip();
                continue;
            }
            if (seen[index]) throw JsonRefusal{"duplicate field `" + std::string(name) + "`"};
            seen[index] = true;
            members[index].read(json, record);
        }
        for (std::size_t index = 0; index < Count; ++index) {
            if (!seen[index]) throw JsonRefusal{"missing field `" + std::string(members[index].name) + "`"};
        }
        return record;
    }
    if (kind == JsonKind::array) {
        json.begin_array();
        for (std::size_t index = 0; index < Count; ++index) {
            if (!json.next_element()) {
                throw JsonRefusal{"invalid length " + std::to_string(index) + ", expected struct " +
                                  std::string(record_name) + " with " + std::to_string(Count) + " elements"};
            }
            members[index].read(json, record);
        }
        std::size_t size = Count;
        for (; json.next_element(); ++size) json.skip();
        if (size > Count) {
            throw JsonRefusal{"invalid length " + std::to_string(size) + ", expected fewer elements in array"};
        }
        return record;
    }
    throw JsonRefusal{invalid_type(json.read_value(), "struct " + std::string(record_name))};
}

}  // namespace qm::commands

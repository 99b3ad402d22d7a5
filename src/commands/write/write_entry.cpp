#include "commands/write/write_entry.hpp"

#include <array>
#include <string_view>

#include "commands/support/json_record_reader.hpp"

namespace qm::commands {
namespace {

using Refusal = JsonRefusal;

std::string read_text(const Json& value) {
    if (!value.is_string()) throw Refusal{invalid_type(value, "a string")};
    return value.get<std::string>();
}

// In member order, which is also the order of the array form.
constexpr std::array<RecordMember<WriteEntry>, 3> kMembers{{
    {"node_id", [](const Json& v, WriteEntry& e) { e.node_id = read_text(v); }},
    {"data_type", [](const Json& v, WriteEntry& e) { e.data_type = read_text(v); }},
    {"value", [](const Json& v, WriteEntry& e) { e.value = v; }},
}};

WriteEntry read_entry(const Json& value) { return read_record(value, kMembers, "WriteEntry"); }

}  // namespace

convert::Result<std::vector<WriteEntry>> write_entries_from_json(const Json& entries) {
    using Outcome = convert::Result<std::vector<WriteEntry>>;
    try {
        if (!entries.is_array()) throw Refusal{invalid_type(entries, "a sequence")};
        std::vector<WriteEntry> read;
        read.reserve(entries.size());
        for (const Json& entry : entries) read.push_back(read_entry(entry));
        return Outcome::success(std::move(read));
    } catch (const Refusal& refusal) {
        return Outcome::failure(refusal.reason);
    }
}

}  // namespace qm::commands

/*
 * Reads the write_values entries from JSON text with a pulling reader. Each element is read
 * through the member table into a WriteEntry, and any refusal the reader throws becomes the
 * failure reason.
 */
#include "commands/write/write_entry.hpp"

#include <array>
#include <string_view>

#include "commands/support/json_pull_record.hpp"

namespace qm::commands {
namespace {

using Refusal = JsonRefusal;

// In member order, which is also the order of the array form.
constexpr std::array<PulledMember<WriteEntry>, 3> kMembers{{
    {"node_id", [](JsonPull& json, WriteEntry& e) { e.node_id = pull_text(json); }},
    {"data_type", [](JsonPull& json, WriteEntry& e) { e.data_type = pull_text(json); }},
    {"value", [](JsonPull& json, WriteEntry& e) { e.value = json.read_value(); }},
}};

}  // namespace

convert::Result<std::vector<WriteEntry>> write_entries_from_text(std::string_view entries) {
    using Outcome = convert::Result<std::vector<WriteEntry>>;
    try {
        JsonPull json(entries);
        // Any top-level value other than an array is refused as not being a sequence, before any
        // element is read.
        if (json.peek() != JsonKind::array) throw Refusal{invalid_type(json.read_value(), "a sequence")};
        std::vector<WriteEntry> read;
        json.begin_array();
        while (json.next_element()) read.push_back(pull_record(json, kMembers, "WriteEntry"));
        return Outcome::success(std::move(read));
    } catch (const Refusal& refusal) {
        return Outcome::failure(refusal.reason);
    }
}

void read_value(const CommandArguments& arguments, std::string_view key, std::vector<WriteEntry>& entries) {
    convert::Result<std::vector<WriteEntry>> read = write_entries_from_text(arguments.value_text(key));
    // A refusal is reported through the arguments under this key, with the reader's reason as its
    // text.
    if (!read) arguments.fail(key, read.error());
    entries = std::move(read).value();
}

}  // namespace qm::commands

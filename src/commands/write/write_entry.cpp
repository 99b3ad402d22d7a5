#include "commands/write/write_entry.hpp"

#include <array>
#include <string_view>

#include "commands/support/json_reader_text.hpp"

namespace qm::commands {
namespace {

// The first reason an entry is refused; caught once, at the top.
struct Refusal {
    std::string reason;
};

std::string read_text(const Json& value) {
    if (!value.is_string()) throw Refusal{invalid_type(value, "a string")};
    return value.get<std::string>();
}

using MemberReader = void (*)(const Json& value, WriteEntry& entry);

struct Member {
    std::string_view name;
    MemberReader read;
};

// In member order, which is also the order of the array form.
constexpr std::array<Member, 3> kMembers{{
    {"node_id", [](const Json& v, WriteEntry& e) { e.node_id = read_text(v); }},
    {"data_type", [](const Json& v, WriteEntry& e) { e.data_type = read_text(v); }},
    {"value", [](const Json& v, WriteEntry& e) { e.value = v; }},
}};

// Members in the order they were sent: a refused value fails at once, before missing members are looked for.
WriteEntry read_object(const Json& object) {
    WriteEntry entry;
    std::array<bool, kMembers.size()> seen{};
    for (const auto& member : object.items()) {
        for (std::size_t index = 0; index < kMembers.size(); ++index) {
            if (kMembers[index].name != member.key()) continue;
            if (seen[index]) throw Refusal{"duplicate field `" + member.key() + "`"};
            seen[index] = true;
            kMembers[index].read(member.value(), entry);
        }
    }
    for (std::size_t index = 0; index < kMembers.size(); ++index) {
        if (!seen[index]) throw Refusal{"missing field `" + std::string(kMembers[index].name) + "`"};
    }
    return entry;
}

WriteEntry read_array(const Json& array) {
    WriteEntry entry;
    for (std::size_t index = 0; index < kMembers.size(); ++index) {
        if (index == array.size()) {
            throw Refusal{"invalid length " + std::to_string(index) + ", expected struct WriteEntry with 3 elements"};
        }
        kMembers[index].read(array[index], entry);
    }
    if (array.size() > kMembers.size()) {
        throw Refusal{"invalid length " + std::to_string(array.size()) + ", expected fewer elements in array"};
    }
    return entry;
}

WriteEntry read_entry(const Json& value) {
    if (value.is_object()) return read_object(value);
    if (value.is_array()) return read_array(value);
    throw Refusal{invalid_type(value, "struct WriteEntry")};
}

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

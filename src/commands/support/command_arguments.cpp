/*
 * Turns a command's payload into a list of named members, each pointing at its value's JSON text
 * inside one string, and reads a field from that text only when it is asked for. A tree payload is
 * written member by member into that string, and the tree is also kept for value. A text payload
 * is scanned once for member places, unless its reader already found them. A bytes payload keeps
 * no members. Every reader goes through value_text, so a missing key and a bytes payload fail the
 * same way, through fail and CommandError.
 */
#include "commands/support/command_arguments.hpp"

#include <limits>

#include "commands/support/command_error.hpp"
#include "commands/support/json_reader_text.hpp"
#include "base/argument_error.hpp"
#include "base/member_names.hpp"

namespace qm::commands {

CommandArguments::CommandArguments(std::string command, Payload payload) : command_(std::move(command)) {
    if (auto* tree = std::get_if<Json>(&payload)) {
        object_ = tree->is_object();
        // A tree that is not an object leaves object_ false and no members, so every required read
        // fails as a missing key.
        if (!object_) return;
        MemberNames names;
        for (const auto& [name, value] : tree->items()) {
            // When names.insert refuses a name, that member is skipped, so find only ever sees the
            // first accepted member under each name.
            if (!names.insert(name)) continue;
            // The offset and size are taken around the append: a text_ of 10 characters plus a
            // value written as 3 characters gives offset 10, size 3.
            const std::size_t offset = text_.size();
            text_ += to_json_text(value);
            members_.push_back(Member{name, offset, text_.size() - offset});
        }
        tree_ = std::move(*tree);
        return;
    }
    auto* text = std::get_if<ArgumentText>(&payload);
    if (text == nullptr) {
        // Any payload that is neither a tree nor text counts as raw bytes, and value_text then
        // fails for every key.
        bytes_ = true;
        return;
    }
    text_ = std::move(text->text);
    if (text->members) {
        // The reader that checked the text has found the members already.
        object_ = true;
        members_ = std::move(*text->members);
        return;
    }
    // Only the members' places are noted here; each is read when its field is.
    JsonPull json(text_);
    if (json.peek() != JsonKind::object) return;
    object_ = true;
    MemberNames names;
    json.begin_object();
    for (std::string name; json.next_member(name);) {
        // The value is skipped before the duplicate check, so the pull reader moves on to the next
        // member even when this one is dropped; its offset is valid because JsonPull reads text_
        // itself and text_ is not changed afterwards.
        const std::string_view value = json.skip_text();
        if (!names.insert(name)) continue;
        members_.push_back(Member{name, static_cast<std::size_t>(value.data() - text_.data()), value.size()});
    }
}

void CommandArguments::fail(std::string_view key, const std::string& reason) const {
    throw CommandError(invalid_args(key, command_, reason));
}

std::optional<std::string_view> CommandArguments::find(std::string_view key) const {
    // This is a linear search over the members in the order they were accepted.
    for (const Member& member : members_) {
        if (member.name == key) return std::string_view(text_).substr(member.offset, member.size);
    }
    return std::nullopt;
}

std::string_view CommandArguments::value_text(std::string_view key) const {
    // The bytes check comes before the lookup so that a bytes payload gets its own reason rather
    // than "missing required key".
    if (bytes_) {
        fail(key, "command " + command_ + " expected a value for key " + std::string(key) +
                      " but the IPC call used a bytes payload");
    }
    if (const auto found = find(key)) return *found;
    fail(key, "command " + command_ + " missing required key " + std::string(key));
}

JsonPull CommandArguments::reader(std::string_view key) const { return JsonPull(value_text(key)); }

Json CommandArguments::value(std::string_view key) const {
    // With a tree, value_text is called only for its failure; the value then comes from the tree,
    // which holds every member that was listed.
    if (tree_) {
        value_text(key);  // fails for a missing key
        return *tree_->find(std::string(key));
    }
    return reader(key).read_value();
}

std::string CommandArguments::text(std::string_view key) const {
    JsonPull json = reader(key);
    if (json.peek() != JsonKind::string) fail(key, invalid_type(json.read_value(), "a string"));
    return json.read_string();
}

std::optional<std::string> CommandArguments::optional_text(std::string_view key) const {
    // Only an object payload can read as none. Otherwise text raises the error, so a bytes payload
    // still fails.
    if (object_) {
        const auto found = find(key);
        if (!found || JsonPull(*found).peek() == JsonKind::null) return std::nullopt;
    }
    return text(key);
}

std::uint16_t CommandArguments::u16(std::string_view key) const {
    JsonPull json = reader(key);
    if (json.peek() != JsonKind::number) fail(key, invalid_type(json.read_value(), "u16"));
    const JsonNumber number = json.read_number();
    constexpr auto maximum = std::numeric_limits<std::uint16_t>::max();
    // Integers are checked against 0..65535. 65535 is accepted, 65536 and -1 are refused as an
    // invalid value, and a number read as floating is refused as an invalid type.
    switch (number.kind) {
        case JsonNumber::Kind::unsigned_integer:
            if (number.unsigned_value > maximum) fail(key, invalid_value(Json(number.unsigned_value), "u16"));
            return static_cast<std::uint16_t>(number.unsigned_value);
        case JsonNumber::Kind::integer:
            if (number.integer_value < 0 || number.integer_value > maximum) {
                fail(key, invalid_value(Json(number.integer_value), "u16"));
            }
            return static_cast<std::uint16_t>(number.integer_value);
        case JsonNumber::Kind::floating: break;
    }
    // This is reached only for the floating kind, since both integer cases return or fail.
    fail(key, invalid_type(Json(number.floating_value), "u16"));
}

bool CommandArguments::boolean(std::string_view key) const {
    JsonPull json = reader(key);
    if (json.peek() != JsonKind::boolean) fail(key, invalid_type(json.read_value(), "a boolean"));
    return json.read_boolean();
}

std::vector<std::string> CommandArguments::text_list(std::string_view key) const {
    JsonPull json = reader(key);
    if (json.peek() != JsonKind::array) fail(key, invalid_type(json.read_value(), "a sequence"));
    std::vector<std::string> texts;
    json.begin_array();
    // Every element must be a string; the first one that is not fails the whole key.
    while (json.next_element()) {
        if (json.peek() != JsonKind::string) fail(key, invalid_type(json.read_value(), "a string"));
        texts.push_back(json.read_string());
    }
    return texts;
}

}  // namespace qm::commands

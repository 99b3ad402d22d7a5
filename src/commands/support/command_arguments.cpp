#include "commands/support/command_arguments.hpp"

#include <limits>

#include "commands/support/command_error.hpp"
#include "commands/support/json_reader_text.hpp"
#include "shell/argument_error.hpp"

namespace qm::commands {

CommandArguments::CommandArguments(std::string command, shell::Payload payload)
    : command_(std::move(command)), payload_(std::move(payload)) {}

void CommandArguments::fail(std::string_view key, const std::string& reason) const {
    throw CommandError(shell::invalid_args(key, command_, reason));
}

const Json& CommandArguments::value(std::string_view key) const {
    const auto* object = std::get_if<Json>(&payload_);
    if (object == nullptr) {
        fail(key, "command " + command_ + " expected a value for key " + std::string(key) +
                      " but the IPC call used a bytes payload");
    }
    if (object->is_object()) {
        const auto found = object->find(std::string(key));
        if (found != object->end()) return *found;
    }
    fail(key, "command " + command_ + " missing required key " + std::string(key));
}

std::string CommandArguments::text(std::string_view key) const {
    const Json& found = value(key);
    if (!found.is_string()) fail(key, invalid_type(found, "a string"));
    return found.get<std::string>();
}

std::optional<std::string> CommandArguments::optional_text(std::string_view key) const {
    if (const auto* object = std::get_if<Json>(&payload_); object != nullptr && object->is_object()) {
        const auto found = object->find(std::string(key));
        if (found == object->end() || found->is_null()) return std::nullopt;
    }
    return text(key);
}

std::uint16_t CommandArguments::u16(std::string_view key) const {
    const Json& found = value(key);
    constexpr auto maximum = std::numeric_limits<std::uint16_t>::max();
    if (found.is_number_unsigned()) {
        if (found.get<std::uint64_t>() > maximum) fail(key, invalid_value(found, "u16"));
        return static_cast<std::uint16_t>(found.get<std::uint64_t>());
    }
    if (found.is_number_integer()) {
        const auto number = found.get<std::int64_t>();
        if (number < 0 || number > maximum) fail(key, invalid_value(found, "u16"));
        return static_cast<std::uint16_t>(number);
    }
    fail(key, invalid_type(found, "u16"));
}

bool CommandArguments::boolean(std::string_view key) const {
    const Json& found = value(key);
    if (!found.is_boolean()) fail(key, invalid_type(found, "a boolean"));
    return found.get<bool>();
}

std::vector<std::string> CommandArguments::text_list(std::string_view key) const {
    const Json& found = value(key);
    if (!found.is_array()) fail(key, invalid_type(found, "a sequence"));
    std::vector<std::string> texts;
    texts.reserve(found.size());
    for (const Json& element : found) {
        if (!element.is_string()) fail(key, invalid_type(element, "a string"));
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

}  // namespace qm::commands

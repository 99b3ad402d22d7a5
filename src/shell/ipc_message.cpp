#include "shell/ipc_message.hpp"

#include <cctype>

#include "base/checked_json.hpp"
#include "base/json_pull.hpp"
#include "shell/request_members.hpp"

namespace qm::shell {
namespace {

// Ids above 2^53 cannot come back to the page unchanged.
constexpr std::uint64_t max_safe_id = (std::uint64_t{1} << 53) - 1;

// A clean call to one of the program's commands, read without a tree: its arguments go on as their text, read
// straight into the command's record. Anything else (the shell's own commands, raw bytes, arguments that are not
// an object, or a message with any fault) is left to the tree reader, which gives the answers for it.
std::optional<IpcCall> read_clean_call(std::string_view text) {
    std::optional<RequestMembers> message = read_request_members(text, "payload");
    if (!message) return std::nullopt;
    const std::optional<std::string_view> id = message->find("id");
    const std::optional<std::string_view> command = message->find("cmd");
    const std::optional<std::string_view> payload = message->find("payload");
    if (!id || !command || message->find("bytes")) return std::nullopt;
    if (JsonPull(*id).peek() != JsonKind::number || JsonPull(*command).peek() != JsonKind::string) return std::nullopt;
    if (payload && JsonPull(*payload).peek() != JsonKind::object) return std::nullopt;
    const Json id_value = JsonPull(*id).read_value();
    if (!id_value.is_number_unsigned() || id_value.get<std::uint64_t>() > max_safe_id) return std::nullopt;
    IpcCall call;
    call.command = JsonPull(*command).read_string();
    if (call.command.empty() || call.command.rfind("plugin:", 0) == 0) return std::nullopt;
    call.id = id_value.get<std::uint64_t>();
    if (payload) {
        call.payload = ArgumentText{std::string(*payload), std::move(message->argument_members)};
    } else {
        call.payload = Json::object();
    }
    return call;
}

}  // namespace

IpcParseResult parse_ipc_message(std::string_view text) {
    IpcParseResult result;
    if (std::optional<IpcCall> clean = read_clean_call(text)) {
        result.call = std::move(clean);
        return result;
    }
    CheckedJson checked = parse_checked_json(text);
    const Json& message = checked.value;
    if (!message.is_object()) return result;
    const auto id = message.find("id");
    if (id == message.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() > max_safe_id) return result;

    const auto fail = [&](std::string text_) {
        result.failed_id = id->get<std::uint64_t>();
        result.error = std::move(text_);
        return result;
    };
    const auto command = message.find("cmd");
    if (command == message.end() || !command->is_string() || command->get_ref<const std::string&>().empty()) {
        return fail("invalid IPC message: missing command name");
    }

    IpcCall call;
    if (checked.fault) {
        // A fault inside one argument fails that argument; anywhere else the message as a whole.
        std::optional<std::string> argument = checked.fault->member_below("payload");
        if (!argument) return fail("invalid IPC message: " + checked.fault->reason);
        call.argument_fault = ArgumentFault{std::move(*argument), checked.fault->reason};
    }
    call.id = id->get<std::uint64_t>();
    call.command = command->get<std::string>();
    if (const auto bytes = message.find("bytes"); bytes != message.end()) {
        if (!bytes->is_array()) return fail("invalid IPC message: bytes is not a list");
        std::vector<std::uint8_t> raw;
        raw.reserve(bytes->size());
        for (const auto& byte : *bytes) {
            if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) {
                return fail("invalid IPC message: bytes must be numbers from 0 to 255");
            }
            raw.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
        }
        call.payload = std::move(raw);
    } else if (const auto payload = message.find("payload"); payload != message.end()) {
        call.payload = *payload;
    } else {
        call.payload = Json::object();
    }
    result.call = std::move(call);
    return result;
}

bool is_valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '/' && c != ':' && c != '_') return false;
    }
    return true;
}

bool is_app_uri(std::string_view uri) { return uri.substr(0, app_origin.size()) == app_origin; }

}  // namespace qm::shell

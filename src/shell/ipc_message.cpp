#include "shell/ipc_message.hpp"

#include <cctype>

namespace qm::shell {
namespace {

// Ids above 2^53 cannot come back to the page unchanged.
constexpr std::uint64_t max_safe_id = (std::uint64_t{1} << 53) - 1;

}  // namespace

IpcParseResult parse_ipc_message(std::string_view text) {
    IpcParseResult result;
    const Json message = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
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

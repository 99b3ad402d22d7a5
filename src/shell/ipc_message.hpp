#pragma once
// The text messages between the page's bridge script and the shell.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/invoke.hpp"

namespace qm::shell {

// One call from the page: {"id":N,"cmd":"name","payload":{...}} or {"id":N,"cmd":"name","bytes":[0..255,...]}.
struct IpcCall {
    std::uint64_t id = 0;
    std::string command;
    Payload payload;
    std::optional<ArgumentFault> argument_fault{};
};

struct IpcParseResult {
    std::optional<IpcCall> call;
    // Set when the message carried a usable id but is malformed otherwise: the call is answered with `error`.
    std::optional<std::uint64_t> failed_id;
    std::string error;
};

// Never throws; a message without a usable id gives neither a call nor a failed id (it is dropped). The arguments
// of a clean call to one of the program's commands are handed on as their JSON text (ArgumentText), those of the
// shell's own commands as a tree.
IpcParseResult parse_ipc_message(std::string_view text);

// Event names may hold letters, digits, '-', '/', ':' and '_'.
bool is_valid_event_name(std::string_view name);

// The page's origin: "app://localhost/".
inline constexpr std::string_view app_origin = "app://localhost/";
// True for URIs on the app's own origin (exactly "app://localhost/..." ).
bool is_app_uri(std::string_view uri);

}  // namespace qm::shell

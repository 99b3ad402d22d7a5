#pragma once
// A command call from the page as the shell hands it to the back end's invoke handler.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.hpp"

namespace qm {

class AppHandle;

// The error a call gets when its responder is destroyed without having answered.
inline constexpr std::string_view dropped_call_error = "command was dropped without an answer";

// Carries the one answer of a call back to the page. Safe to use from any thread; only the first answer counts.
// Destroying it unanswered rejects the call with dropped_call_error.
class Responder {
public:
    virtual ~Responder() = default;
    virtual void resolve(const Json& value) = 0;
    virtual void resolve_text(const JsonText& value) = 0;
    virtual void reject(const std::string& text) = 0;
};

// One member of an arguments object: its name and where its value's text lies in the arguments' text.
struct ArgumentMember {
    std::string name;
    std::size_t offset = 0;
    std::size_t size = 0;
};

// A call's arguments as the JSON text that was sent, already checked by the reader that cut it out of its request
// (read_request_members): the command reads them from the text without a tree. When that reader found the text to
// be an object it also hands on its members (each name once, in the order sent), so that they are not looked for a
// second time; without them the command's reader finds them itself.
struct ArgumentText {
    std::string text;
    std::optional<std::vector<ArgumentMember>> members{};
};

// The call's body: a JSON value (normally an object of named arguments), raw bytes, or the arguments' JSON text.
using Payload = std::variant<Json, std::vector<std::uint8_t>, ArgumentText>;

// An argument that was refused while the request was read (a member given twice, nesting too deep): the call fails
// with the argument error for `key` and its command never runs.
struct ArgumentFault {
    std::string key;
    std::string reason;
};

struct InvokeRequest {
    std::string command;
    Payload payload;
    std::string window_label;
    std::shared_ptr<Responder> responder;
    // The application the calling web view belongs to; lives as long as the process.
    std::shared_ptr<AppHandle> app;
    std::optional<ArgumentFault> argument_fault{};
};

}  // namespace qm

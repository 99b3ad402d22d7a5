#pragma once
// Reads a command's named arguments from the page's payload. Every failure throws CommandError with the text
// "invalid args `{key}` for command `{command}`: {reason}".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/invoke.hpp"

namespace qm::commands {

class CommandArguments {
public:
    CommandArguments(std::string command, shell::Payload payload);

    const std::string& command() const { return command_; }

    std::string text(std::string_view key) const;
    // A text the page may leave out: a missing key or null reads as none.
    std::optional<std::string> optional_text(std::string_view key) const;
    std::uint16_t u16(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::vector<std::string> text_list(std::string_view key) const;

    // The value under the key, for readers of structured arguments. Fails like the readers above when the key is
    // missing or the payload is raw bytes.
    const Json& value(std::string_view key) const;

    // Throws the argument error for this key with the given reason.
    [[noreturn]] void fail(std::string_view key, const std::string& reason) const;

private:
    std::string command_;
    shell::Payload payload_;
};

}  // namespace qm::commands

#pragma once
// Reads a command's named arguments from the page's payload. Every failure throws CommandError with the text
// "invalid args `{key}` for command `{command}`: {reason}". The arguments are read from JSON text member by member;
// of a payload that came as a tree each member is written as text once (and a structured value is taken as it is).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_pull.hpp"
#include "base/invoke.hpp"

namespace qm::commands {

class CommandArguments {
public:
    CommandArguments(std::string command, Payload payload);

    const std::string& command() const { return command_; }

    std::string text(std::string_view key) const;
    // A text the page may leave out: a missing key or null reads as none.
    std::optional<std::string> optional_text(std::string_view key) const;
    std::uint16_t u16(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::vector<std::string> text_list(std::string_view key) const;

    // The value under the key as a tree, for readers of structured arguments. Fails like the readers above when the
    // key is missing or the payload is raw bytes.
    Json value(std::string_view key) const;
    // The same value's JSON text, for readers that read it without a tree.
    std::string_view value_text(std::string_view key) const;

    // Throws the argument error for this key with the given reason.
    [[noreturn]] void fail(std::string_view key, const std::string& reason) const;

private:
    // A member of the arguments object: its name and where its value's text lies in text_.
    using Member = ArgumentMember;

    std::optional<std::string_view> find(std::string_view key) const;
    JsonPull reader(std::string_view key) const;

    std::string command_;
    bool bytes_ = false;
    bool object_ = false;
    std::optional<Json> tree_;
    std::string text_;
    std::vector<Member> members_;
};

}  // namespace qm::commands

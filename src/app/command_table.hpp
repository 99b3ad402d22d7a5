#pragma once
// The back end's 34 commands: names, how they run, and the arguments each reads from the page, in reading order.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace qm::app {

enum class RunMode { calling_thread, task };

enum class ArgumentKind { text, port, boolean, text_list, write_entries, settings };

struct ArgumentSpec {
    std::string_view key;
    ArgumentKind kind;
};

struct CommandSpec {
    std::string_view name;
    RunMode mode;
    bool needs_state;
    bool needs_app;
    std::span<const ArgumentSpec> arguments;
};

// Every command, in the order of the table (grouped by name length).
std::span<const CommandSpec> command_table();

// Matches a requested name: first by its length in bytes, then byte for byte among the names of that length.
// Returns the index into command_table(), or nothing.
std::optional<std::size_t> match_command(std::string_view name);

}  // namespace qm::app

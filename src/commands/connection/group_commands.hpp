#pragma once
// The bodies of the group and pin commands. Each writes the table first and changes the connection map only
// after its statements succeeded; groups themselves live only in the table.
#include <asio/awaitable.hpp>

#include "commands/connection/connection_arguments.hpp"
#include "commands/support/command.hpp"

namespace qm::commands {

// The group names in byte order.
asio::awaitable<Json> list_groups(CommandContext& context, const NoArguments& arguments);
asio::awaitable<Json> create_group(CommandContext& context, const GroupNameArguments& arguments);
asio::awaitable<Json> rename_group(CommandContext& context, const RenameGroupArguments& arguments);
asio::awaitable<Json> delete_group(CommandContext& context, const GroupNameArguments& arguments);
// These two answer the connection's row as it stands after the change.
asio::awaitable<Json> set_connection_group(CommandContext& context, const ConnectionGroupArguments& arguments);
asio::awaitable<Json> set_connection_pinned(CommandContext& context, const ConnectionPinnedArguments& arguments);

}  // namespace qm::commands

#pragma once
// The bodies of the commands that open, close, edit and remove connections.
#include <asio/awaitable.hpp>

#include "commands/connection/connection_arguments.hpp"
#include "commands/support/command_context.hpp"

namespace qm::commands {

// Opens a session with the dialog's parameters and stores the new connection.
asio::awaitable<Json> connect(CommandContext& context, const ConnectArguments& arguments);
// Reopens the session of a stored connection that is not connected.
asio::awaitable<Json> reconnect(CommandContext& context, const ConnectionIdArguments& arguments);
// Rewrites the stored parameters; a connected connection is closed and opened again with them.
asio::awaitable<Json> update_connection(CommandContext& context, const UpdateConnectionArguments& arguments);
asio::awaitable<Json> disconnect(CommandContext& context, const ConnectionIdArguments& arguments);
// Closes the connection when connected and deletes it with its monitors and saved nodes.
asio::awaitable<Json> remove_connection(CommandContext& context, const ConnectionIdArguments& arguments);

}  // namespace qm::commands

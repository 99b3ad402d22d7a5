#pragma once
// The body of list_connections: one row per connection the back end holds, from the live map.
#include <asio/awaitable.hpp>

#include "commands/support/command.hpp"

namespace qm::commands {

// The rows in the map's walk order; the page sorts them as it needs.
asio::awaitable<Json> list_connections(CommandContext& context, const NoArguments& arguments);

}  // namespace qm::commands

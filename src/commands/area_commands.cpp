/*
 * Builds the full command list by appending each area's commands in a fixed order: connection,
 * discovery, browse, decode, write, monitor, update. Each area keeps its own order inside the
 * combined vector.
 */
#include "commands/area_commands.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "commands/browse/browse_commands.hpp"
#include "commands/connection/connection_commands.hpp"
#include "commands/decode/decode_commands.hpp"
#include "commands/discovery/discovery_commands.hpp"
#include "commands/monitor/monitor_commands.hpp"
#include "commands/update/update_commands.hpp"
#include "commands/write/write_commands.hpp"

namespace qm::commands {

std::vector<Command> area_commands() {
    std::vector<Command> commands;
    // The lambda takes each area's vector by value and moves its commands onto the end of the
    // list, so the Commands are moved rather than copied.
    const auto add = [&commands](std::vector<Command> area) {
        std::move(area.begin(), area.end(), std::back_inserter(commands));
    };
    add(connection_commands());
    add(discovery_commands());
    add(browse_commands());
    add(decode_commands());
    add(write_commands());
    add(monitor_commands());
    add(update_commands());
    return commands;
}

}  // namespace qm::commands

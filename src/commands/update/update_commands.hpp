#pragma once
// The update commands: check_for_updates asks the release feed, install_update installs the newer release.
// Neither reads arguments from the page.
#include <vector>

#include "commands/support/command.hpp"

namespace qm::commands {
std::vector<Command> update_commands();
}

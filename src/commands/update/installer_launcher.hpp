#pragma once
// Starts the downloaded installer as an independent process: an argument list, never a shell; the program
// neither waits for it nor keeps its handle.
#include <memory>
#include <string>
#include <vector>

namespace qm::commands {

class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    // command[0] is the program (searched in PATH when it holds no "/"); throws std::runtime_error with the
    // system's text when it could not be started.
    virtual void start(const std::vector<std::string>& command) = 0;
};

std::unique_ptr<InstallerLauncher> system_installer_launcher();

}  // namespace qm::commands

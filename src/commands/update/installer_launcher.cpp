#include "commands/update/installer_launcher.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "base/spawn_setup.hpp"

extern char** environ;

namespace qm::commands {

namespace {

class SpawningLauncher final : public InstallerLauncher {
public:
    void start(const std::vector<std::string>& command) override {
        std::vector<std::string> arguments = command;
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        // The installer gets a session of its own: it outlives the program.
        const SpawnSetup setup(ChildSession::OwnSession);
        pid_t child = 0;
        const int spawned = posix_spawnp(&child, argv[0], setup.actions(), setup.attributes(), argv.data(), environ);
        if (spawned != 0) throw std::runtime_error(std::system_category().message(spawned));
        // Nobody waits for the installer; this thread only collects its exit status should the program still
        // run when it ends, so that it leaves no zombie.
        std::thread([child] {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
        }).detach();
    }
};

}  // namespace

std::unique_ptr<InstallerLauncher> system_installer_launcher() { return std::make_unique<SpawningLauncher>(); }

}  // namespace qm::commands

#include "commands/update/installer_launcher.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace qm::commands {

namespace {

// posix_spawn's attribute and file-action objects: the child gets a session of its own (it outlives the
// program), no blocked signal and no descriptor of ours beyond 0, 1 and 2.
class DetachedSpawnSetup {
public:
    DetachedSpawnSetup() {
        posix_spawnattr_init(&attributes_);
        posix_spawn_file_actions_init(&actions_);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
        posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    }
    ~DetachedSpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    DetachedSpawnSetup(const DetachedSpawnSetup&) = delete;
    DetachedSpawnSetup& operator=(const DetachedSpawnSetup&) = delete;

    const posix_spawnattr_t* attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
};

class SpawningLauncher final : public InstallerLauncher {
public:
    void start(const std::vector<std::string>& command) override {
        std::vector<std::string> arguments = command;
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const DetachedSpawnSetup setup;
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

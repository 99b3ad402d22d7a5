#pragma once
// Owns posix_spawn's attribute and file-action objects for a child that starts clean: no blocked signal and none
// of this program's descriptors beyond 0, 1 and 2; with a new session when it is to outlive the program.
#include <signal.h>
#include <spawn.h>

namespace qm {

enum class ChildSession { Inherited, OwnSession };

class SpawnSetup {
public:
    explicit SpawnSetup(ChildSession session = ChildSession::Inherited) {
        posix_spawnattr_init(&attributes_);
        posix_spawn_file_actions_init(&actions_);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes_, &none);
        short flags = POSIX_SPAWN_SETSIGMASK;
        if (session == ChildSession::OwnSession) flags |= POSIX_SPAWN_SETSID;
        posix_spawnattr_setflags(&attributes_, flags);
        posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    const posix_spawnattr_t* attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
};

}  // namespace qm

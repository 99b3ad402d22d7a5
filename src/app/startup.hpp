#pragma once
// Pieces of start-up that are tested on their own.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "shell/plugin.hpp"
#include "shell/shell_context.hpp"
#include "storage/data_folder_lock.hpp"

namespace qm::app {

constexpr int startup_failure_exit_code = 101;

// True when one whole argument equals "--reset" byte for byte (the program path included in the walk).
bool has_reset_flag(std::span<const char* const> arguments);

// True when "--automation" is given and the environment allows it (QM_ALLOW_AUTOMATION=1).
bool automation_requested(std::span<const char* const> arguments, const char* allow_variable);

// The "window-state-reset" plug-in: deletes ".window-state.json" from the data folder when the flag is set.
// A failed deletion is ignored; an unknown data folder fails the hook.
shell::Plugin window_state_reset_plugin(bool reset);

// Builds the shell context on a thread of its own with an 8 MiB stack and waits for it. Throws StartupError with
// "unable to create thread with 8MiB stack: {}" or "the generated shell context failed during creation: {}".
shell::ShellContext build_context_on_own_thread(const std::function<shell::ShellContext()>& builder);

// Prepares the data folder the setup step will use (`app_data_dir`, or the private fallback folder when the shell
// knows none) and takes its lock, before anything in the folder is changed. The caller keeps the lock until the
// process ends. Throws StartupError "Failed to setup app: {}" with the storage's text, e.g. "the data folder '{}'
// is in use by another running copy of Quill Marden".
std::unique_ptr<const storage::DataFolderLock> lock_data_folder(
    const std::optional<std::filesystem::path>& app_data_dir);

class StartupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace qm::app

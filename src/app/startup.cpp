/*
 * Checks the command line and environment for start-up switches, deletes the saved window state on
 * request, builds the shell context on a separate 8 MiB-stack thread and takes the data folder's
 * lock. Each start-up failure here reaches the caller as a StartupError.
 */
#include "app/startup.hpp"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>

#include "base/storage_error.hpp"
#include "storage/data_folder.hpp"

namespace qm::app {

// Null entries are skipped and argv[0] is checked too; only an exact match counts, so "--reset=1"
// gives false.
bool has_reset_flag(std::span<const char* const> arguments) {
    constexpr std::string_view flag = "--reset";
    for (const char* argument : arguments) {
        if (argument != nullptr && std::string_view(argument) == flag) return true;
    }
    return false;
}

bool automation_requested(std::span<const char* const> arguments, const char* allow_variable) {
    // Both conditions are needed: a variable of "true" or "01" refuses automation even with the
    // flag.
    if (allow_variable == nullptr || std::string_view(allow_variable) != "1") return false;
    for (const char* argument : arguments) {
        if (argument != nullptr && std::string_view(argument) == "--automation") return true;
    }
    return false;
}

shell::Plugin window_state_reset_plugin(bool reset) {
    return shell::Plugin{"window-state-reset",
                         [reset](shell::AppHandle& app) {
                             if (!reset) return;
                             const auto folder = app.app_data_dir();  // throws "unknown path"
                             std::error_code ignored;
                             // The error_code overload keeps a missing file or a failed removal
                             // from throwing.
                             std::filesystem::remove(folder / ".window-state.json", ignored);
                         },
                         nullptr};
}

namespace {

// The builder pointer refers to the caller's function, which outlives the thread because the
// caller joins before returning.
struct ContextJob {
    const std::function<shell::ShellContext()>* builder;
    std::optional<shell::ShellContext> context;
    std::string failure;
};

void* run_context_job(void* raw) {
    auto* job = static_cast<ContextJob*>(raw);
    // Exceptions are caught on the thread and kept as text, since one escaping the thread function
    // would terminate the process.
    try {
        job->context = (*job->builder)();
    } catch (const std::exception& error) {
        job->failure = error.what();
    } catch (...) {
        job->failure = "unknown failure";
    }
    return nullptr;
}

}  // namespace

shell::ShellContext build_context_on_own_thread(const std::function<shell::ShellContext()>& builder) {
    constexpr std::size_t stack_size = 8 * 1024 * 1024;
    ContextJob job{&builder, std::nullopt, {}};

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int result = pthread_attr_setstacksize(&attributes, stack_size);
    pthread_t thread{};
    // The thread is created only when the stack size was accepted; either call's error code goes
    // to strerror.
    if (result == 0) result = pthread_create(&thread, &attributes, run_context_job, &job);
    pthread_attr_destroy(&attributes);
    if (result != 0)
        throw StartupError(std::string("unable to create thread with 8MiB stack: ") + std::strerror(result));
    pthread_setname_np(thread, "qm-gen-context");
    pthread_join(thread, nullptr);

    // An empty context means the builder threw; `failure` holds its text.
    if (!job.context) throw StartupError("the generated shell context failed during creation: " + job.failure);
    return std::move(*job.context);
}

std::unique_ptr<const storage::DataFolderLock> lock_data_folder(
    const std::optional<std::filesystem::path>& app_data_dir) {
    try {
        // Storage errors become StartupError so that main reports them like other start-up
        // failures.
        return std::make_unique<const storage::DataFolderLock>(storage::prepare_data_dir(app_data_dir));
    } catch (const storage::StorageError& error) {
        throw StartupError(std::string("Failed to setup app: ") + error.what());
    }
}

}  // namespace qm::app

// The program: start-up of the desktop window with the back end.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>

#include "app/allocator_setup.hpp"
#include "app/back_end.hpp"
#include "app/startup.hpp"
#include "commands/connection/sessions_at_exit.hpp"
#include "commands/monitor/data_change_event.hpp"
#include "shell/application.hpp"
#include "shell/data_dir.hpp"
#include "shell/generated_context.hpp"
#include "shell/shell_error.hpp"
#include "shell/startup_failure_dialog.hpp"

namespace {

// The folder the shell will hand to the plug-ins, the web view and the setup step; nothing when it knows none.
std::optional<std::filesystem::path> shell_data_dir(const qm::shell::ShellContext& context) {
    try {
        return qm::shell::app_data_dir(context.config.identifier);
    } catch (const qm::shell::ShellError&) {
        return std::nullopt;
    }
}

[[noreturn]] void fail_startup(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(nullptr);
    std::_Exit(qm::app::startup_failure_exit_code);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qm;
    app::keep_large_blocks_for_reuse();
    const std::span<const char* const> arguments(argv, static_cast<std::size_t>(argc));

    shell::ApplicationBuilder builder;
    const bool reset = app::has_reset_flag(arguments);
    builder.plugin(app::window_state_reset_plugin(reset));
    builder.plugin(shell::window_state_plugin());
    builder.plugin(shell::clipboard_plugin());

    // Built by the setup step, which the shell runs before its main loop; page calls arrive only from that loop.
    std::unique_ptr<app::Dispatcher> dispatcher;
    builder.setup([&dispatcher](shell::AppHandle& handle) {
        dispatcher = app::run_setup_step(handle, app::system_url_opener());
    });
    builder.invoke_handler([&dispatcher](InvokeRequest& request) { return dispatcher->invoke(request); });
    builder.options(shell::RunOptions{app::automation_requested(arguments, std::getenv("QM_ALLOW_AUTOMATION")),
                                      {commands::data_change_replacement()}});

    int exit_code = 0;
    std::unique_ptr<const storage::DataFolderLock> folder_lock;  // held until the process ends
    try {
        shell::ShellContext context = app::build_context_on_own_thread([] { return shell::generate_context(); });
        // Before the window exists: the plug-ins and the web view change files in the folder too.
        try {
            folder_lock = app::lock_data_folder(shell_data_dir(context));
        } catch (const app::StartupError& error) {
            shell::show_startup_failure(error.what());
            throw;
        }
        exit_code = builder.run(std::move(context));
    } catch (const app::StartupError& error) {
        fail_startup(error.what());
    } catch (const shell::SetupError& error) {
        fail_startup(std::string("Failed to setup app: ") + error.what());
    } catch (const std::exception& error) {
        fail_startup(std::string("error while running the application: ") + error.what());
    }
    if (dispatcher) commands::close_open_sessions(dispatcher->state());
    // Detached tasks may still run; the process ends here without waiting for them.
    std::fflush(nullptr);
    std::_Exit(exit_code);
}

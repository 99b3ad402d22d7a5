// quillmarden-headless: the back end without a window, driven by JSON lines on standard input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "app/allocator_setup.hpp"
#include "app/back_end.hpp"
#include "app/headless_runner.hpp"
#include "app/line_reader.hpp"
#include "app/startup.hpp"
#include "commands/connection/sessions_at_exit.hpp"
#include "commands/monitor/data_change_event.hpp"
#include "shell/generated_context.hpp"

int main(int argc, char** argv) {
    using namespace qm;
    app::keep_large_blocks_for_reuse();
    std::filesystem::path data_dir;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--data-dir") == 0 && index + 1 < argc) data_dir = argv[++index];
    }
    if (data_dir.empty()) {
        std::fprintf(stderr, "usage: quillmarden-headless --data-dir DIR\n");
        return 2;
    }

    // The standard streams get buffers of their own instead of going through stdio a character at a time (one
    // input line can hold a thousand write entries). std::cin is untied: it must not flush std::cout before each
    // read, as the output's own thread writes to std::cout.
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    auto output = std::make_shared<app::HeadlessOutput>(
        std::cout, std::vector<ReplaceableEvent>{commands::data_change_replacement()});
    std::unique_ptr<const storage::DataFolderLock> folder_lock;  // held until the process ends
    try {
        folder_lock = app::lock_data_folder(std::filesystem::absolute(data_dir));
        auto handle = std::make_shared<app::HeadlessAppHandle>(
            output, app::build_context_on_own_thread([] { return shell::generate_context(); }),
            std::filesystem::absolute(data_dir));
        const auto dispatcher = app::run_setup_step(*handle, app::system_url_opener());

        app::HeadlessRunner runner(output, *dispatcher, handle);
        app::LineReader input(std::cin, app::max_request_line_bytes);
        std::string line;
        for (auto outcome = input.next(line); outcome != app::LineReader::Outcome::end; outcome = input.next(line)) {
            if (outcome == app::LineReader::Outcome::line) {
                runner.handle_line(line);
            } else {
                runner.handle_overlong_line();
            }
        }
        runner.wait_for_pending();
        commands::close_open_sessions(dispatcher->state());
    } catch (const app::StartupError& error) {
        output->flush();
        std::fprintf(stderr, "%s\n", error.what());
        std::fflush(nullptr);
        std::_Exit(app::startup_failure_exit_code);
    } catch (const std::exception& error) {
        output->flush();
        std::fprintf(stderr, "Failed to setup app: %s\n", error.what());
        std::fflush(nullptr);
        std::_Exit(app::startup_failure_exit_code);
    }
    output->flush();
    std::fflush(nullptr);
    std::_Exit(0);
}

#include "app/back_end.hpp"

#include "app/app_info.hpp"
#include "commands/register_commands.hpp"
#include "state/task_runtime.hpp"
#include "storage/setup.hpp"

namespace qm::app {

std::shared_ptr<BackEnd> make_back_end(std::shared_ptr<UrlOpener> url_opener) {
    auto back_end = std::make_shared<BackEnd>();
    back_end->url_opener = std::move(url_opener);
    back_end->dispatcher = std::make_shared<Dispatcher>(back_end->state, state::TaskRuntime::instance().executor());
    Dispatcher& dispatcher = *back_end->dispatcher;

    dispatcher.register_immediate("get_app_info", [](CommandCall& call) { return app_info(call.app->context()); });
    dispatcher.register_immediate("open_in_browser", [opener = back_end->url_opener](CommandCall& call) {
        open_in_browser(*opener, call.arguments.text("url"));
        return Json();
    });
    commands::register_commands(dispatcher);
    return back_end;
}

void run_setup_step(shell::AppHandle& app, BackEnd& back_end) {
    std::optional<std::filesystem::path> data_dir;
    try {
        data_dir = app.app_data_dir();
    } catch (const std::exception&) {
        // No base folder known: storage falls back to its private folder.
    }
    back_end.state->manage(storage::setup_app_state(data_dir));
}

}  // namespace qm::app

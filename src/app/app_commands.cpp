/*
 * Builds the two app commands that run at once: get_app_info answers with the info for the app's
 * identity, and open_in_browser passes the given URL to the shared opener and answers with an
 * empty Json.
 */
#include "app/app_commands.hpp"

#include "app/app_info.hpp"

namespace qm::app {

using commands::CommandContext;
using commands::NoArguments;

std::vector<commands::Command> app_commands(std::shared_ptr<UrlOpener> url_opener) {
    return {
        commands::run_at_once<NoArguments>(
            "get_app_info",
            [](CommandContext& context, const NoArguments&) { return app_info(context.app->identity()); }),
        commands::run_at_once<OpenInBrowserArguments>(
            "open_in_browser",
            [url_opener](CommandContext&, const OpenInBrowserArguments& arguments) {
                // The lambda holds its own copy of the shared_ptr, so the opener lives as long as
                // the command does.
                open_in_browser(*url_opener, arguments.url);
                return Json();
            }),
    };
}

}  // namespace qm::app

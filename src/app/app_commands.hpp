#pragma once
// The application's own commands, answered at once on the calling thread: get_app_info and open_in_browser.
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/url_opener.hpp"
#include "commands/support/command.hpp"

namespace qm::app {

struct OpenInBrowserArguments {
    std::string url;

    static constexpr auto fields() { return std::make_tuple(Field{"url", &OpenInBrowserArguments::url}); }
};

std::vector<commands::Command> app_commands(std::shared_ptr<UrlOpener> url_opener);

}  // namespace qm::app

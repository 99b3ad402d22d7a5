#include "app/url_opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "commands/support/command_error.hpp"

extern char** environ;

namespace qm::app {

using commands::CommandError;

namespace {

class XdgOpenUrlOpener final : public UrlOpener {
public:
    void open(const std::string& url) override {
        std::string program = "xdg-open";
        std::string argument = url;
        std::vector<char*> argv{program.data(), argument.data(), nullptr};
        pid_t child = 0;
        const int spawned = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
        if (spawned != 0) throw std::runtime_error(std::strerror(spawned));
        int status = 0;
        while (waitpid(child, &status, 0) < 0) {
            if (errno != EINTR) throw std::runtime_error(std::strerror(errno));
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
        if (WIFEXITED(status)) {
            throw std::runtime_error("xdg-open exited with status " + std::to_string(WEXITSTATUS(status)));
        }
        throw std::runtime_error("xdg-open ended abnormally");
    }
};

}  // namespace

std::unique_ptr<UrlOpener> system_url_opener() { return std::make_unique<XdgOpenUrlOpener>(); }

bool is_web_url(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos) return false;
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return (scheme == "http" || scheme == "https") && url.compare(colon, 3, "://") == 0 && url.size() > colon + 3;
}

void open_in_browser(UrlOpener& opener, const std::string& url) {
    if (!is_web_url(url)) throw CommandError("failed to open " + url + ": only http and https URLs are opened");
    try {
        opener.open(url);
    } catch (const std::exception& error) {
        throw CommandError("failed to open " + url + ": " + error.what());
    }
}

}  // namespace qm::app

#include "app/url_opener.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "commands/support/command_error.hpp"
#include "shell/spawn_setup.hpp"

extern char** environ;

namespace qm::app {

using commands::CommandError;

namespace {

// Waits for a started child on a thread of its own, so that nobody else waits and no zombie stays behind.
// xdg-open may live as long as the browser it started; its exit status is only worth a line on stderr.
class ChildReaper {
public:
    ChildReaper() : thread_([child = child_.get_future()]() mutable { reap(child); }) {}
    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;
    // Whatever happened, the thread ends on its own: at once without a child, else when the child ends.
    ~ChildReaper() {
        if (!handed_over_) child_.set_value(0);
        thread_.detach();
    }

    void watch(pid_t child) {
        child_.set_value(child);
        handed_over_ = true;
    }

private:
    static void reap(std::future<pid_t>& child) {
        const pid_t pid = child.get();
        if (pid <= 0) return;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) return;
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "open_in_browser: xdg-open exited with status %d\n", WEXITSTATUS(status));
        } else if (WIFSIGNALED(status)) {
            std::fprintf(stderr, "open_in_browser: xdg-open ended by signal %d\n", WTERMSIG(status));
        }
    }

    std::promise<pid_t> child_;
    std::thread thread_;
    bool handed_over_ = false;
};

class XdgOpenUrlOpener final : public UrlOpener {
public:
    // Returns once xdg-open has started: it may wait for the browser to exit, the caller must not.
    void open(const std::string& url) override {
        std::string program = "xdg-open";
        std::string argument = url;
        std::vector<char*> argv{program.data(), argument.data(), nullptr};
        ChildReaper reaper;  // first, so that a child is never started without someone to wait for it
        const shell::SpawnSetup setup;
        pid_t child = 0;
        const int spawned =
            posix_spawnp(&child, program.c_str(), setup.actions(), setup.attributes(), argv.data(), environ);
        if (spawned != 0) throw std::runtime_error(std::strerror(spawned));
        reaper.watch(child);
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

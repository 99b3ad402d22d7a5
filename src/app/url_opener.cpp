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
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/support/command_error.hpp"
#include "base/spawn_setup.hpp"

extern char** environ;

namespace qm::app {

using commands::CommandError;

namespace {

// Waits for a started child on a thread of its own, so that nobody else waits and no zombie stays behind, and
// tells how it ended to whoever waits for that, for as long as they care to.
class ChildReaper {
public:
    explicit ChildReaper(std::string program) {
        std::promise<std::string> ended;
        failure_ = ended.get_future();
        thread_ = std::thread([child = child_.get_future(), ended = std::move(ended),
                               program = std::move(program)]() mutable { ended.set_value(reap(child, program)); });
    }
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

    // How the child ended when it did within `wait`: the failure text, empty for exit status 0. Nothing while it
    // still runs.
    std::optional<std::string> failure_within(std::chrono::milliseconds wait) {
        if (failure_.wait_for(wait) != std::future_status::ready) return std::nullopt;
        return failure_.get();
    }

private:
    static std::string reap(std::future<pid_t>& child, const std::string& program) {
        const pid_t pid = child.get();
        if (pid <= 0) return {};
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) return {};
        }
        std::string failure;
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
            failure = program + " exited with status " + std::to_string(WEXITSTATUS(status));
        } else if (WIFSIGNALED(status)) {
            failure = program + " ended by signal " + std::to_string(WTERMSIG(status));
        }
        // A failure after the caller stopped waiting reaches nobody else.
        if (!failure.empty()) std::fprintf(stderr, "open_in_browser: %s\n", failure.c_str());
        return failure;
    }

    std::promise<pid_t> child_;
    std::future<std::string> failure_;
    std::thread thread_;
    bool handed_over_ = false;
};

class SpawningUrlOpener final : public UrlOpener {
public:
    SpawningUrlOpener(std::string program, std::chrono::milliseconds exit_wait)
        : program_(std::move(program)), exit_wait_(exit_wait) {}

    void open(const std::string& url) override {
        std::string program = program_;
        std::string argument = url;
        std::vector<char*> argv{program.data(), argument.data(), nullptr};
        ChildReaper reaper(program_);  // first, so that a child is never started without someone to wait for it
        const SpawnSetup setup;
        pid_t child = 0;
        const int spawned =
            posix_spawnp(&child, program.c_str(), setup.actions(), setup.attributes(), argv.data(), environ);
        if (spawned != 0) throw std::runtime_error(std::strerror(spawned));
        reaper.watch(child);
        const std::optional<std::string> failure = reaper.failure_within(exit_wait_);
        if (failure && !failure->empty()) throw std::runtime_error(*failure);
    }

private:
    const std::string program_;
    const std::chrono::milliseconds exit_wait_;
};

}  // namespace

std::unique_ptr<UrlOpener> system_url_opener(std::string program, std::chrono::milliseconds exit_wait) {
    return std::make_unique<SpawningUrlOpener>(std::move(program), exit_wait);
}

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

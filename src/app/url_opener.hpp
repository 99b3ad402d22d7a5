#pragma once
// open_in_browser: hands an http or https URL to the system's default handler.
#include <chrono>
#include <memory>
#include <string>

namespace qm::app {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Throws std::runtime_error with the system's text when the handler could not take the URL.
    virtual void open(const std::string& url) = 0;
};

// How long the opener program is given to tell a failure by its exit status.
inline constexpr std::chrono::milliseconds kOpenerExitWait{2000};

// Starts "PROGRAM URL" as its own process (no shell in between) and waits at most `exit_wait` for it to end. A
// failure to start it, or its end within the wait with a non-zero status or by a signal, is the error. Still
// running after the wait counts as success: xdg-open may live as long as the browser it started. The process is
// reaped in the background, never waited for by the caller beyond the wait.
std::unique_ptr<UrlOpener> system_url_opener(std::string program = "xdg-open",
                                             std::chrono::milliseconds exit_wait = kOpenerExitWait);

// True for URLs whose scheme is http or https (any case); only those are opened.
bool is_web_url(const std::string& url);

// Opens the URL or throws CommandError("failed to open {url}: {reason}").
void open_in_browser(UrlOpener& opener, const std::string& url);

}  // namespace qm::app

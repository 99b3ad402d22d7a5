#pragma once
// open_in_browser: hands an http or https URL to the system's default handler.
#include <memory>
#include <string>

namespace qm::app {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Throws std::runtime_error with the system's text when the handler could not take the URL.
    virtual void open(const std::string& url) = 0;
};

// Starts "xdg-open URL" as its own process (no shell in between) and returns once it runs; the failure to start
// it is the error. The process is reaped in the background, never waited for by the caller.
std::unique_ptr<UrlOpener> system_url_opener();

// True for URLs whose scheme is http or https (any case); only those are opened.
bool is_web_url(const std::string& url);

// Opens the URL or throws CommandError("failed to open {url}: {reason}").
void open_in_browser(UrlOpener& opener, const std::string& url);

}  // namespace qm::app

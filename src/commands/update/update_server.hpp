#pragma once
// Where updates come from and how long the exchanges may take. The program always uses release_server(); tests
// hand their own local server and root certificate to the update functions directly (neither the command line
// nor the page can set them).
#include <chrono>
#include <string>
#include <string_view>

namespace qm::commands {

struct UpdateServer {
    std::string feed_url;                // the latest-release resource
    std::string_view root_certificates;  // PEM: the only authorities trusted for the feed and the download
    std::chrono::milliseconds feed_timeout{std::chrono::seconds(10)};
    std::chrono::milliseconds download_connect_timeout{std::chrono::seconds(10)};
    std::chrono::milliseconds download_timeout{std::chrono::seconds(300)};
};

// The program's own update server with the compiled-in public root authorities.
UpdateServer release_server();

}  // namespace qm::commands

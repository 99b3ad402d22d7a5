/*
 * Builds the update server description from a compiled-in host and release path, joined into one
 * HTTPS feed URL, with the compiled-in root certificates; the timeouts keep their defaults.
 */
#include "commands/update/update_server.hpp"

#include "commands/update/root_certificates.hpp"

namespace qm::commands {

namespace {
constexpr std::string_view update_host = "updates.vorlandindustries.com";
constexpr std::string_view latest_release_path = "/api/v1/repos/Yoke/QuillMarden/releases/latest";
}  // namespace

UpdateServer release_server() {
    UpdateServer server;
    server.feed_url = "https://" + std::string(update_host) + std::string(latest_release_path);
    server.root_certificates = root_certificates();
    return server;
}

}  // namespace qm::commands

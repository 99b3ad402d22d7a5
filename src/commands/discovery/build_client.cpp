#include "commands/discovery/build_client.hpp"

#include "commands/support/command_error.hpp"
#include "opcua/session_credentials.hpp"
#include "state/blocking_work.hpp"
#include "state/task_runtime.hpp"

namespace qm::commands {

asio::awaitable<opcua::ClientConfig> build_client(std::filesystem::path pki_dir, state::ConnectionSettings settings) {
    opcua::ClientConfig config;
    config.application_name = "Quill Marden";
    config.application_uri = "urn:quillmarden:client";
    config.product_uri = "urn:quillmarden:product";
    config.session_name = "Quill Marden";
    config.create_own_certificate = true;
    config.trust_unknown_server_certificates = true;
    config.pki_dir = std::move(pki_dir);
    config.blocking_executor = state::TaskRuntime::instance().blocking_executor();
    config.connect_retries = static_cast<std::int32_t>(settings.connect_retries);
    config.request_timeout = std::chrono::seconds(settings.request_timeout_secs);
    config.session_timeout_ms = settings.session_timeout_secs * 1000u;

    const std::vector<std::string> problems = opcua::check_client_config(config);
    if (!problems.empty()) {
        std::string text;
        for (const std::string& problem : problems) text += (text.empty() ? "" : "; ") + problem;
        throw CommandError(text);
    }
    co_await state::run_blocking([&] { opcua::open_certificate_store(config); });
    co_return config;
}

}  // namespace qm::commands

/*
 * Builds the client's application description from its configuration and checks the configuration,
 * reporting each problem as a readable message.
 */
#include "opcua/client_config.hpp"

namespace qm::opcua {

ApplicationDescription ClientConfig::description() const {
    ApplicationDescription description;
    description.application_uri = application_uri;
    description.product_uri = product_uri;
    // The name carries no locale, only the configured text.
    description.application_name = LocalizedText{std::nullopt, application_name};
    description.application_type = ApplicationType::Client;
    return description;
}

// Collects every problem instead of stopping at the first, so an empty vector means the
// configuration passed. A retry limit of -1 is accepted but anything lower is not, and both
// time-outs must be above zero.
std::vector<std::string> check_client_config(const ClientConfig& config) {
    std::vector<std::string> problems;
    if (config.application_name.empty()) problems.emplace_back("application name must not be empty");
    if (config.application_uri.empty()) problems.emplace_back("application URI must not be empty");
    if (config.connect_retries < -1) problems.emplace_back("session retry limit must be at least -1");
    if (config.request_timeout.count() <= 0) problems.emplace_back("request time-out must be positive");
    if (config.connect_attempt_timeout.count() <= 0) problems.emplace_back("connect time-out must be positive");
    return problems;
}

}  // namespace qm::opcua

/*
 * Turns a chosen endpoint and user token into the security material a session connects with.
 * check_endpoint_security rejects policies the client cannot open a channel with and modes that do
 * not match the policy. prepare_session_credentials then goes further only when a secured channel
 * or an encrypted password relies on the server's certificate: the store checks the offered
 * certificate, and for a secured channel it supplies the client's own certificate and key.
 * open_certificate_store is a separate step that only prepares the store and logs what fails.
 */
#include "opcua/session_credentials.hpp"

#include "opcua/endpoint_choice.hpp"
#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/pki/certificate_store.hpp"
#include "opcua/security_policy.hpp"
#include "opcua/url.hpp"

#include <chrono>
#include <iostream>
#include <memory>
#include <string>

namespace qm::opcua {
namespace {

// The key sizes a policy accepts; policies this client opens no channel with bound nothing beyond RSA's own.
pki::KeySizeRange key_sizes_of(const SecurityPolicyInfo* policy) {
    // A null policy, or one without channel parameters, falls back to RSA's own bounds; a password
    // token whose security_policy_uri find_security_policy does not know gets {1024, 4096}.
    if (policy && policy->channel) {
        return {static_cast<int>(policy->channel->min_rsa_key_bits),
                static_cast<int>(policy->channel->max_rsa_key_bits)};
    }
    return {1024, 4096};
}

pki::OwnCertificateRequest own_certificate_request(const ClientConfig& config) {
    pki::OwnCertificateRequest request;
    request.application_name = config.application_name;
    request.application_uri = config.application_uri;
    // The host name comes from the machine, not from the configuration.
    request.host_name = pki::this_host_name();
    return request;
}

void log_line(const ClientConfig& config, const std::string& line) {
    if (config.log_sink) {
        config.log_sink(line);
    } else {
        // Without a sink in the configuration, lines go to standard error.
        std::cerr << line << '\n';
    }
}

}  // namespace

void open_certificate_store(const ClientConfig& config) {
    // Without a store directory there is nothing to prepare; a session that needs the store fails
    // later with BadConfigurationError.
    if (config.pki_dir.empty()) return;
    try {
        const pki::CertificateStore store(config.pki_dir, config.log_sink);
        if (config.create_own_certificate) store.create_own_identity_when_missing(own_certificate_request(config));
    } catch (const OpcUaError& error) {
        log_line(config, std::string("certificate store ") + config.pki_dir.string() + ": " + error.what());
    }
}

bool needs_certificate_store(const EndpointDescription& endpoint, const UserTokenChoice& token) {
    return endpoint.security_mode != MessageSecurityMode::None || token.token_type == UserTokenType::UserName;
}

const SecurityPolicyInfo& check_endpoint_security(const EndpointDescription& endpoint) {
    const std::string uri = string_text(endpoint.security_policy_uri);
    const SecurityPolicyInfo* policy = find_security_policy(uri);
    if (!policy || !policy->channel_supported) {
        throw OpcUaError(status::BadSecurityPolicyRejected,
                         "Security policy '" + uri + "' is not supported by this client");
    }
    const bool none = is_security_policy_none(uri);
    const MessageSecurityMode mode = endpoint.security_mode;
    // Policy None fits only mode None, and every other policy needs Sign or SignAndEncrypt, so
    // policy None with Sign is rejected with BadSecurityModeRejected.
    const bool fits = none ? mode == MessageSecurityMode::None
                           : mode == MessageSecurityMode::Sign || mode == MessageSecurityMode::SignAndEncrypt;
    if (!fits) {
        throw OpcUaError(status::BadSecurityModeRejected, "Security mode " + security_mode_text(mode) +
                                                              " does not go with security policy '" + uri + "'");
    }
    return *policy;
}

SessionCredentials prepare_session_credentials(const ClientConfig& config, const EndpointDescription& endpoint,
                                               const UserTokenChoice& token) {
    // The endpoint is checked first, so an unusable endpoint fails even when no store is needed.
    const SecurityPolicyInfo& policy = check_endpoint_security(endpoint);
    const bool secured = endpoint.security_mode != MessageSecurityMode::None;
    const bool sends_password = token.token_type == UserTokenType::UserName;

    SessionCredentials credentials;
    credentials.channel.policy_uri = std::string(policy.uri);
    credentials.channel.mode = endpoint.security_mode;
    // Mode None with a token that sends no password leaves only the policy URI and mode set.
    if (!needs_certificate_store(endpoint, token)) return credentials;

    if (config.pki_dir.empty()) {
        throw OpcUaError(status::BadConfigurationError,
                         "No certificate store is configured to check the server's certificate");
    }
    const pki::CertificateStore store(config.pki_dir, config.log_sink);
    // A missing certificate and an empty one are both refused below.
    const std::vector<std::uint8_t> offered = endpoint.server_certificate.value_or(std::vector<std::uint8_t>{});
    if (offered.empty()) {
        throw OpcUaError(status::BadCertificateInvalid, "The endpoint carries no server certificate");
    }
    const pki::KeySizeRange key_sizes =
        secured ? key_sizes_of(&policy) : key_sizes_of(find_security_policy(token.security_policy_uri));
    // The store pins a server's certificate to the host and port the session connects to.
    const std::string address = parse_opc_tcp_url(string_text(endpoint.endpoint_url)).host_and_port();
    // A refused certificate throws here, so nothing below runs for it.
    store.check_server_certificate(offered, address, endpoint.server.application_uri.value_or(""), key_sizes,
                                   config.trust_unknown_server_certificates, std::chrono::system_clock::now());
    // Set on secured channels too, whenever a password is sent.
    if (sends_password) credentials.password_certificate = offered;
    if (!secured) return credentials;

    // The own identity may be created here when the configuration allows it.
    pki::OwnIdentity own = store.own_identity(own_certificate_request(config), config.create_own_certificate);
    credentials.channel.own_certificate = own.certificate.der();
    credentials.channel.own_private_key = crypto::SharedPkey(std::move(own.private_key));
    credentials.channel.server_certificate = offered;
    credentials.session_signature = policy.channel->asymmetric_signature;
    return credentials;
}

}  // namespace qm::opcua

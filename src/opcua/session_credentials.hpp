#pragma once

// What a session needs before its event loop connects: the server's certificate after the certificate store
// accepted it (for the secured channel, the CreateSession checks and the password), and on a secured endpoint
// the client's own certificate and private key.

#include "opcua/channel_security.hpp"
#include "opcua/client_config.hpp"
#include "opcua/crypto/rsa.hpp"
#include "opcua/generated/types.hpp"
#include "opcua/security_policy.hpp"
#include "opcua/user_identity.hpp"

#include <optional>

namespace qm::opcua {

struct SessionCredentials {
    ChannelSecuritySettings channel;  // policy None in mode None: nothing else is set
    // The signature of CreateSession and ActivateSession; nothing when the channel does not sign.
    std::optional<crypto::RsaSignature> session_signature;
    // The certificate the password is encrypted to; empty when no password is sent.
    ByteString password_certificate;
};

// Opens the store of `config.pki_dir` (creating its folders) and creates the own certificate when it is
// missing and the configuration allows it. Failures are logged, not thrown: the session that needs the store
// reports them.
void open_certificate_store(const ClientConfig& config);

// Whether a session on the endpoint with the token relies on the server's certificate, and so on the
// certificate store: a secured channel, or a password encrypted to the server.
bool needs_certificate_store(const EndpointDescription& endpoint, const UserTokenChoice& token);

// The endpoint's security policy when this client can use it in the endpoint's mode. Throws OpcUaError:
// BadSecurityPolicyRejected for a policy it cannot open a channel with, BadSecurityModeRejected for a mode
// that does not go with the policy.
const SecurityPolicyInfo& check_endpoint_security(const EndpointDescription& endpoint);

// Checks the endpoint's security policy and mode, and when the channel is secured or a password is to be
// encrypted, the server certificate with the store of `config.pki_dir` (creating the own certificate there as
// the configuration allows). Throws OpcUaError: BadSecurityPolicyRejected or BadSecurityModeRejected for an
// endpoint this client cannot use, BadConfigurationError when no store is configured, and the store's
// certificate errors (BadCertificateUntrusted, BadCertificateTimeInvalid, …).
SessionCredentials prepare_session_credentials(const ClientConfig& config, const EndpointDescription& endpoint,
                                               const UserTokenChoice& token);

}  // namespace qm::opcua

// The session's signatures and the checks of a CreateSession response on a signing channel. Signatures made by
// the test's "server" use keys and certificates from the openssl command; ours are verified by that command.

#include "crypto_test_support.hpp"

#include "opcua/crypto/rsa.hpp"
#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/session_security.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace qm::opcua::test {
namespace {

// Returns a new buffer holding a followed by b. The signatures in these tests are made over a
// certificate followed by a nonce, so this builds the signed data.
Bytes concatenated(ByteView a, ByteView b) {
    Bytes out(a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Builds one discovery endpoint with the given certificate and two user token policies, anonymous
// and then user name. Only the user name policy carries the security policy URI. security_level is
// the numeric value of the mode.
EndpointDescription endpoint(MessageSecurityMode mode, const char* policy, const Bytes& certificate) {
    EndpointDescription e;
    e.endpoint_url = "opc.tcp://127.0.0.1:4840/";
    e.security_mode = mode;
    e.security_policy_uri = policy;
    e.server_certificate = certificate;
    e.server.application_uri = "urn:test:server";
    e.server.application_name.text = "Test server";
    UserTokenPolicy anonymous;
    anonymous.policy_id = "anonymous";
    anonymous.token_type = UserTokenType::Anonymous;
    UserTokenPolicy user_name;
    user_name.policy_id = "user";
    user_name.token_type = UserTokenType::UserName;
    user_name.security_policy_uri = policy;
    // The order matters: the "a user token policy removed" case pops the last entry, which is the
    // user name policy.
    e.user_identity_tokens = std::vector<UserTokenPolicy>{anonymous, user_name};
    e.security_level = static_cast<Byte>(mode);
    return e;
}

// The fixture runs once for each RSA signature scheme given in INSTANTIATE_TEST_SUITE_P;
// GetParam() selects the scheme both for signing and for the expectation.
class SessionSecurity : public ::testing::TestWithParam<crypto::RsaSignature> {
protected:
    TestIdentity server_{2048, "urn:test:server"};
    TestIdentity client_{2048, "urn:test:client"};
    // other_ has the same application URI as server_ but is a separate identity. The cases that
    // swap in its certificate or key change those bytes while the URI stays the same.
    TestIdentity other_{2048, "urn:test:server"};
    Bytes client_nonce_ = Bytes(32, 0x5a);
    // These are the endpoints the client saw in discovery. good_response echoes them and
    // expectation() points at them, so any edit to the response's list differs from this copy.
    // Index 1 is the SignAndEncrypt endpoint that the tampering cases edit.
    std::vector<EndpointDescription> discovery_ = {
        endpoint(MessageSecurityMode::None, "http://opcfoundation.org/UA/SecurityPolicy#None", server_.certificate_der),
        endpoint(MessageSecurityMode::SignAndEncrypt, "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256",
                 server_.certificate_der),
    };

    // Builds a response that should pass: a 32-byte server nonce, the server's certificate, the
    // discovery endpoints unchanged, and the server key's signature over the client certificate
    // followed by the client nonce. Each call builds and signs afresh, so every case starts from
    // an untouched response.
    CreateSessionResponse good_response() {
        CreateSessionResponse response;
        response.server_nonce = Bytes(32, 0x17);
        response.server_certificate = server_.certificate_der;
        response.server_endpoints = discovery_;
        response.server_signature.algorithm = std::string(signature_algorithm_uri(GetParam()));
        response.server_signature.signature = crypto::rsa_sign(server_.private_key.get(), GetParam(),
                                                               concatenated(client_.certificate_der, client_nonce_));
        return response;
    }

    // Bundles what the client knows: the scheme, its own certificate and nonce, the server
    // certificate it expects, and a pointer to discovery_. The pointer stays valid for as long as
    // the fixture lives.
    CreateSessionExpectation expectation() const {
        return {GetParam(), client_.certificate_der, client_nonce_, server_.certificate_der, &discovery_};
    }
};

TEST_P(SessionSecurity, AGenuineResponsePassesAndEachTamperingIsRefused) {
    // The untouched response must pass first; otherwise the refusals below would not show that
    // each single change is what gets caught.
    EXPECT_NO_THROW(check_create_session_response(good_response(), expectation()));
    // Servers may leave the certificates out of the list: they send theirs beside it.
    CreateSessionResponse without_certificates = good_response();
    for (auto& endpoint : without_certificates.server_endpoints) endpoint.server_certificate = std::nullopt;
    EXPECT_NO_THROW(check_create_session_response(without_certificates, expectation()));

    // what names the case in failure messages. tamper edits one fresh good response. status is the
    // code that check_create_session_response must throw.
    struct Case {
        const char* what;
        std::function<void(CreateSessionResponse&)> tamper;
        StatusCode status;
    };
    const Case cases[] = {
        {"short nonce", [](auto& r) { r.server_nonce = Bytes(31, 1); }, status::BadNonceInvalid},
        {"no nonce", [](auto& r) { r.server_nonce = std::nullopt; }, status::BadNonceInvalid},
        {"another certificate", [this](auto& r) { r.server_certificate = other_.certificate_der; },
         status::BadCertificateInvalid},
        {"no certificate", [](auto& r) { r.server_certificate = std::nullopt; }, status::BadCertificateInvalid},
        {"an endpoint's mode downgraded",
         [](auto& r) { r.server_endpoints[1].security_mode = MessageSecurityMode::Sign; },
         status::BadSecurityChecksFailed},
        {"a user token policy removed", [](auto& r) { r.server_endpoints[1].user_identity_tokens.pop_back(); },
         status::BadSecurityChecksFailed},
        {"an endpoint missing", [](auto& r) { r.server_endpoints.pop_back(); }, status::BadSecurityChecksFailed},
        {"an endpoint with another certificate",
         [this](auto& r) { r.server_endpoints[1].server_certificate = other_.certificate_der; },
         status::BadSecurityChecksFailed},
        {"other algorithm",
         [](auto& r) {
             // Picks whichever of the two schemes is not under test. The algorithm URI then
             // disagrees while the signature bytes stay valid for the scheme actually used.
             r.server_signature.algorithm = std::string(signature_algorithm_uri(
                 GetParam() == crypto::RsaSignature::PssSha256 ? crypto::RsaSignature::Pkcs1v15Sha256
                                                               : crypto::RsaSignature::PssSha256));
         },
         status::BadApplicationSignatureInvalid},
        {"signature flipped", [](auto& r) { r.server_signature.signature->at(10) ^= 1; },
         status::BadApplicationSignatureInvalid},
        {"signed by another key",
         [this](auto& r) {
             // A well-formed signature over the right data, but made with other_'s key, so only
             // the signer differs.
             r.server_signature.signature = crypto::rsa_sign(other_.private_key.get(), GetParam(),
                                                             concatenated(client_.certificate_der, client_nonce_));
         },
         status::BadApplicationSignatureInvalid},
        {"signed over another nonce",
         [this](auto& r) {
             // Signed with the right key but over 32 bytes of 1 instead of the client nonce, so
             // only the signed nonce differs.
             r.server_signature.signature = crypto::rsa_sign(server_.private_key.get(), GetParam(),
                                                             concatenated(client_.certificate_der, Bytes(32, 1)));
         },
         status::BadApplicationSignatureInvalid},
    };
    for (const Case& c : cases) {
        CreateSessionResponse response = good_response();
        c.tamper(response);
        // If no error is thrown, ADD_FAILURE records the case by name and the loop goes on. An
        // exception other than OpcUaError would escape the loop and fail the whole test.
        try {
            check_create_session_response(response, expectation());
            ADD_FAILURE() << c.what << " passed";
        } catch (const OpcUaError& error) {
            // Only the codes are compared; the message text is printed just to help diagnose a
            // mismatch.
            EXPECT_EQ(error.status().code(), c.status.code()) << c.what << ": " << error.what();
        }
    }
}

// Here the direction is reversed. client_signature signs the server certificate followed by the
// server nonce with the client key. The openssl command then verifies the result against the
// client's public key, working in the client's folder.
TEST_P(SessionSecurity, OurSignatureVerifiesWithTheOpensslCommand) {
    const Bytes server_nonce(32, 0x33);
    const SignatureData signature =
        client_signature(client_.private_key.get(), GetParam(), server_.certificate_der, server_nonce);
    EXPECT_EQ(signature.algorithm, std::string(signature_algorithm_uri(GetParam())));

    write_file(client_.folder.path() / "signed.bin", concatenated(server_.certificate_der, server_nonce));
    write_file(client_.folder.path() / "signature.bin", *signature.signature);
    std::vector<std::string> arguments = {"dgst",       "-sha256",      "-verify", client_.public_key_pem().string(),
                                          "-signature", "signature.bin"};
    // For PSS, dgst must be told the padding mode and that the salt is as long as the digest.
    // Otherwise it checks PKCS#1 v1.5 padding, so this also pins the salt length our signer uses.
    if (GetParam() == crypto::RsaSignature::PssSha256) {
        arguments.insert(arguments.end(), {"-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:digest"});
    }
    // The data file comes last, after every option.
    arguments.push_back("signed.bin");
    // The whole output is compared, so any extra output from the command also fails the test.
    EXPECT_EQ(run_openssl(client_.folder.path(), arguments), "Verified OK\n");
}

// Runs every test of the fixture once for each scheme. The lambda names the instances RsaPkcs1 and
// RsaPss.
INSTANTIATE_TEST_SUITE_P(Algorithms, SessionSecurity,
                         ::testing::Values(crypto::RsaSignature::Pkcs1v15Sha256, crypto::RsaSignature::PssSha256),
                         [](const auto& info) {
                             return info.param == crypto::RsaSignature::PssSha256 ? "RsaPss" : "RsaPkcs1";
                         });

}  // namespace
}  // namespace qm::opcua::test

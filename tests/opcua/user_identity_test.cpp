// User token policy choice and the encrypted password secret.

#include "opcua/user_identity.hpp"
#include "opcua/codec.hpp"
#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"
#include "support/security_policies.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>

namespace qm::opcua {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testing::kAes256;
using testing::kBasic256Sha256;
using testing::kPolicyNone;
const std::string kRsa15 = "http://opcfoundation.org/UA/SecurityPolicy#Basic128Rsa15";

// A throw-away RSA key with a self-signed certificate.
struct TestKey {
    // Generates a 2048-bit RSA key and builds a one-hour X.509 certificate (version value 2 means
    // v3, since the field counts from zero), self-signed with SHA-256. It is DER-encoded in two
    // passes: the first i2d_X509 call with a null output only measures the length, and the second
    // writes into the buffer through `out`.
    TestKey() {
        key.reset(EVP_RSA_gen(2048));
        std::unique_ptr<X509, decltype(&X509_free)> x509(X509_new(), X509_free);
        X509_set_version(x509.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), 1);
        X509_gmtime_adj(X509_getm_notBefore(x509.get()), 0);
        X509_gmtime_adj(X509_getm_notAfter(x509.get()), 3600);
        X509_set_pubkey(x509.get(), key.get());
        X509_sign(x509.get(), key.get(), EVP_sha256());
        const int length = i2d_X509(x509.get(), nullptr);
        certificate.resize(static_cast<std::size_t>(length));
        unsigned char* out = certificate.data();
        i2d_X509(x509.get(), &out);
    }

    // Splits the cipher into key-sized blocks (256 bytes for a 2048-bit key) and decrypts each
    // with OAEP, using `digest` for both the label hash and MGF1. The plaintexts are joined in
    // order. A block that fails to decrypt makes the whole result empty, which can never equal a
    // secret of at least four bytes.
    Bytes decrypt(const Bytes& cipher, const EVP_MD* digest) const {
        Bytes plain;
        const std::size_t block = static_cast<std::size_t>(EVP_PKEY_get_size(key.get()));
        for (std::size_t at = 0; at < cipher.size(); at += block) {
            std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(key.get(), nullptr),
                                                                                EVP_PKEY_CTX_free);
            EVP_PKEY_decrypt_init(context.get());
            EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING);
            EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), digest);
            EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), digest);
            Bytes out(block);
            std::size_t length = out.size();
            // `length` goes in as the buffer's capacity and comes back as the real plaintext
            // length, which is shorter than the block because OAEP padding takes room.
            if (EVP_PKEY_decrypt(context.get(), out.data(), &length, cipher.data() + at, block) <= 0) return {};
            plain.insert(plain.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length));
        }
        return plain;
    }

    // Owns the key with EVP_PKEY_free as its deleter; it stays null until the constructor
    // generates the key.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
    Bytes certificate;
};

// Sets only the channel's security policy and the offered token policies; every other endpoint
// field keeps its default.
EndpointDescription endpoint_with(const std::string& channel_policy, std::vector<UserTokenPolicy> tokens) {
    EndpointDescription e;
    e.security_policy_uri = channel_policy;
    e.user_identity_tokens = std::move(tokens);
    return e;
}

// `policy` is the token policy's own security policy URI, stored exactly as given, so callers can
// pass `{}`, `String{}` or `String{""}` to test each form.
UserTokenPolicy token(const std::string& id, UserTokenType type, String policy) {
    UserTokenPolicy p;
    p.policy_id = id;
    p.token_type = type;
    p.security_policy_uri = std::move(policy);
    return p;
}

// The plaintext is a 4-byte little-endian length covering password plus nonce, then the password
// bytes, then the nonce. For example, "pw" with a 3-byte nonce gives length 5, stored as 5,0,0,0.
// With both empty, only a zero length remains.
TEST(PasswordSecret, LayoutIsLengthPasswordNonce) {
    const Bytes nonce{0xA0, 0xA1, 0xA2};
    EXPECT_EQ(password_secret_plaintext("pw", nonce), (Bytes{5, 0, 0, 0, 'p', 'w', 0xA0, 0xA1, 0xA2}));
    EXPECT_EQ(password_secret_plaintext("", {}), (Bytes{0, 0, 0, 0}));
}

// With a 2048-bit key, a short secret fits in one 256-byte block under either OAEP digest.
// Decrypting with the matching digest must give back exactly the plaintext layout.
TEST(PasswordSecret, EncryptsWithRsaOaepToTheCertificate) {
    const TestKey key;
    const Bytes nonce(32, 0x5A);
    const std::string password = "sëcret-pässword";
    for (const auto& [encryption, digest] : {std::pair{PasswordEncryption::RsaOaepSha1, EVP_sha1()},
                                             std::pair{PasswordEncryption::RsaOaepSha256, EVP_sha256()}}) {
        const Bytes cipher = encrypt_password_secret(password, nonce, key.certificate, encryption);
        EXPECT_EQ(cipher.size(), 256u);
        EXPECT_EQ(key.decrypt(cipher, digest), password_secret_plaintext(password, nonce));
    }
    // A secret longer than one RSA block is encrypted block by block.
    const std::string long_password(300, 'x');
    const Bytes cipher =
        encrypt_password_secret(long_password, nonce, key.certificate, PasswordEncryption::RsaOaepSha1);
    // 300 password bytes plus 32 nonce bytes plus the 4-byte length make 336 bytes. That exceeds
    // one SHA-1 OAEP block's room of 256 - 42 = 214 bytes, so two 256-byte blocks are produced.
    EXPECT_EQ(cipher.size(), 512u);
    EXPECT_EQ(key.decrypt(cipher, EVP_sha1()), password_secret_plaintext(long_password, nonce));

    // Three bytes are not a certificate, so this must throw with BadCertificateInvalid. The error
    // text must not contain the password.
    try {
        encrypt_password_secret(password, nonce, Bytes{1, 2, 3}, PasswordEncryption::RsaOaepSha1);
        ADD_FAILURE();
    } catch (const OpcUaError& error) {
        EXPECT_EQ(error.status(), status::BadCertificateInvalid);
        EXPECT_EQ(std::string(error.what()).find(password), std::string::npos);
    }
}

// The choice asks for SHA-1 OAEP, so the token must name the rsa-oaep algorithm and decrypt with
// SHA-1. The user name stays readable, while the password appears only as ciphertext.
TEST(PasswordSecret, IdentityTokenCarriesOnlyTheEncryptedPassword) {
    const TestKey key;
    const Bytes nonce(32, 7);
    const UserIdentity identity = UserIdentity::user_name("operator", "operator-pass");
    const UserTokenChoice choice{"username_basic256Sha256", UserTokenType::UserName, PasswordEncryption::RsaOaepSha1,
                                 "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256"};
    const ExtensionObject object = make_identity_token(identity, choice, nonce, key.certificate);
    const auto* token = object.get_if<UserNameIdentityToken>();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->user_name, String("operator"));
    EXPECT_EQ(token->encryption_algorithm, String("http://www.w3.org/2001/04/xmlenc#rsa-oaep"));
    EXPECT_EQ(key.decrypt(*token->password, EVP_sha1()), password_secret_plaintext("operator-pass", nonce));
    // Searches the whole binary encoding for the password's bytes; `std::end(...) - 1` leaves out
    // the literal's terminating null so that only the visible characters are sought.
    const Bytes wire = encode_binary(object);
    EXPECT_EQ(std::search(wire.begin(), wire.end(), std::begin("operator-pass"), std::end("operator-pass") - 1),
              wire.end());

    // An empty server certificate gives nothing to encrypt to, so building the token must throw.
    EXPECT_THROW(make_identity_token(identity, choice, nonce, ByteString{}), OpcUaError);
}

TEST(UserTokenChoice, NeverSendsAPasswordInTheClear) {
    using T = UserTokenType;
    const auto user = UserIdentity::user_name("u", "p");
    struct Case {
        const char* name;
        EndpointDescription endpoint;
        UserIdentity identity;
        const char* policy_id;  // nullptr: refused
        StatusCode refusal;
    };
    // By these cases, on a None channel a UserName policy is taken only if it names its own
    // encrypting policy, so "plain" is passed over for "rsa". A token policy of None or
    // Basic128Rsa15 is refused with BadSecurityPolicyRejected. An empty token policy on a secured
    // channel takes the channel's. Having no policy of the identity's type gives
    // BadIdentityTokenInvalid.
    const Case cases[] = {
        {"encrypted token policy on a None channel",
         endpoint_with(kPolicyNone, {token("anon", T::Anonymous, {}), token("plain", T::UserName, String{}),
                                     token("rsa", T::UserName, kBasic256Sha256)}),
         user,
         "rsa",
         {}},
        {"token policy without its own policy on a None channel",
         endpoint_with(kPolicyNone, {token("plain", T::UserName, String{""})}), user, nullptr,
         status::BadSecurityPolicyRejected},
        {"token policy None", endpoint_with(kBasic256Sha256, {token("plain", T::UserName, kPolicyNone)}), user, nullptr,
         status::BadSecurityPolicyRejected},
        {"PKCS#1 v1.5 is refused", endpoint_with(kPolicyNone, {token("old", T::UserName, kRsa15)}), user, nullptr,
         status::BadSecurityPolicyRejected},
        {"empty token policy takes the channel's",
         endpoint_with(kAes256, {token("chan", T::UserName, String{})}),
         user,
         "chan",
         {}},
        {"no user name policy", endpoint_with(kPolicyNone, {token("anon", T::Anonymous, {})}), user, nullptr,
         status::BadIdentityTokenInvalid},
        {"anonymous",
         endpoint_with(kPolicyNone, {token("rsa", T::UserName, kBasic256Sha256), token("anon", T::Anonymous, {})}),
         UserIdentity::anonymous(),
         "anon",
         {}},
        {"no anonymous policy", endpoint_with(kPolicyNone, {token("rsa", T::UserName, kBasic256Sha256)}),
         UserIdentity::anonymous(), nullptr, status::BadIdentityTokenInvalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case with a policy id expects that policy to be chosen. A case without one expects an
        // OpcUaError carrying the case's status, and ADD_FAILURE catches a call that returned
        // instead of throwing.
        if (c.policy_id) {
            EXPECT_EQ(choose_user_token(c.endpoint, c.identity).policy_id, c.policy_id);
        } else {
            try {
                choose_user_token(c.endpoint, c.identity);
                ADD_FAILURE();
            } catch (const OpcUaError& error) {
                EXPECT_EQ(error.status(), c.refusal);
            }
        }
    }
    // A token policy naming the Aes256 policy must get SHA-256 OAEP password encryption, even over
    // a None channel.
    EXPECT_EQ(
        choose_user_token(endpoint_with(kPolicyNone, {token("pss", T::UserName, kAes256)}), user).password_encryption,
        PasswordEncryption::RsaOaepSha256);
}

}  // namespace
}  // namespace qm::opcua

// The parsed certificate against what the openssl command made and reports.

#include "opcua/pki/certificate.hpp"
#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"
#include "pki_test_support.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>

namespace qm::opcua::pki {
namespace {

using test::openssl;
using test::openssl_date;

// Keeps only the hex digits after the first '=' in openssl's fingerprint line and lowercases them,
// so "SHA1 Fingerprint=AB:0F" becomes "ab0f" and can be compared with thumbprint_hex; without an
// '=', find gives npos and npos + 1 wraps to 0, so the whole text is scanned.
std::string fingerprint_hex(const std::string& output) {
    std::string hex;
    for (char c : output.substr(output.find('=') + 1)) {
        if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::tolower(c));
    }
    return hex;
}

TEST(Certificate, ReadsTheFieldsOpensslReports) {
    testing::TempDir folder("qm-certificate");
    // The subject alternative names mix one URI, two DNS names and two IP addresses, an IPv4 one
    // and the IPv6 "::1", so that each accessor below must pick only its own kind.
    const auto made = test::openssl_self_signed(folder.path(), "Test Server", 3072,
                                                "URI:urn:test:server,DNS:localhost,DNS:plant-7,IP:127.0.0.1,IP:::1");
    const auto der_file = folder.path() / "Test Server.der";
    const std::string dates = openssl({"x509", "-inform", "DER", "-in", der_file.string(), "-noout", "-dates"});
    const std::string fingerprint =
        openssl({"x509", "-inform", "DER", "-in", der_file.string(), "-noout", "-fingerprint", "-sha1"});

    const Certificate certificate = Certificate::from_der(made.der);

    EXPECT_EQ(certificate.der(), made.der);
    // On a mismatch, the raw openssl line is streamed into the failure message so a parsing slip
    // in fingerprint_hex shows up next to it.
    EXPECT_EQ(certificate.thumbprint_hex(), fingerprint_hex(fingerprint)) << fingerprint;
    EXPECT_EQ(certificate.subject(), "CN=Test Server");
    EXPECT_EQ(certificate.common_name(), "Test Server");
    EXPECT_EQ(certificate.application_uri(), "urn:test:server");
    // The order of the expected list follows the order of the names in the extension string.
    EXPECT_EQ(certificate.dns_names(), (std::vector<std::string>{"localhost", "plant-7"}));
    EXPECT_EQ(certificate.ip_addresses(), (std::vector<std::string>{"127.0.0.1", "::1"}));
    // Both dates come from openssl's own -dates report, read by openssl_date, so the test does not
    // depend on the clock or on when the certificate was made.
    EXPECT_EQ(certificate.not_before(), openssl_date(dates, "notBefore"));
    EXPECT_EQ(certificate.not_after(), openssl_date(dates, "notAfter"));
    EXPECT_EQ(certificate.key_bits(), 3072);
    ASSERT_NE(certificate.public_key(), nullptr);
    EXPECT_EQ(EVP_PKEY_get_base_id(certificate.public_key()), EVP_PKEY_RSA);
    EXPECT_TRUE(certificate.is_self_signed());
    // Being self-signed, the certificate must verify with the key it carries.
    EXPECT_TRUE(certificate.signature_verifies_with(certificate.public_key()));

    // A copy shares nothing that the original's end could take away.
    std::optional<Certificate> original(certificate);
    // Copying out of an optional and then resetting it destroys the original early; if the copy
    // still pointed at the original's key or bytes, the checks after reset would touch freed
    // memory.
    const Certificate copy = *original;
    original.reset();
    EXPECT_TRUE(copy.signature_verifies_with(copy.public_key()));
    EXPECT_EQ(copy.thumbprint(), certificate.thumbprint());
}

TEST(Certificate, SignatureChecksTellIssuerAndTampering) {
    testing::TempDir folder("qm-certificate");
    const auto authority = test::openssl_self_signed(folder.path(), "Authority", 2048, "");
    const auto issued = test::openssl_issued(folder.path(), "Leaf", authority, "URI:urn:test:leaf");
    const Certificate authority_certificate = Certificate::from_der(authority.der);
    const Certificate leaf = Certificate::from_der(issued.der);
    // The flipped bytes must still parse, so from_der accepts them and only the signature check
    // can reveal the change.
    const Certificate tampered = Certificate::from_der(test::flipped_from_end(issued.der));

    EXPECT_FALSE(leaf.is_self_signed());
    EXPECT_TRUE(leaf.names_as_issuer(authority_certificate));
    // A certificate issued by another does not name itself as issuer.
    EXPECT_FALSE(leaf.names_as_issuer(leaf));
    EXPECT_TRUE(leaf.signature_verifies_with(authority_certificate.public_key()));
    EXPECT_FALSE(leaf.signature_verifies_with(leaf.public_key()));
    EXPECT_FALSE(tampered.signature_verifies_with(authority_certificate.public_key()));
    // A null key yields false rather than throwing.
    EXPECT_FALSE(leaf.signature_verifies_with(nullptr));
}

TEST(Certificate, RefusesBytesThatAreNotOneCertificate) {
    testing::TempDir folder("qm-certificate");
    const auto made = test::openssl_self_signed(folder.path(), "Server", 2048, "URI:urn:test:server");
    std::vector<std::uint8_t> trailing = made.der;
    trailing.push_back(0);
    const std::vector<std::uint8_t> truncated(made.der.begin(), made.der.end() - 1);
    // Without -outform, openssl prints the certificate as PEM text, which from_der must reject as
    // not DER.
    const std::string pem = openssl({"x509", "-in", made.certificate_pem.string()});

    const struct {
        std::string name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"garbage", {0x30, 0x03, 0x02, 0x01, 0x05}},
        {"truncated", truncated},
        {"trailing byte", trailing},
        {"PEM text", std::vector<std::uint8_t>(pem.begin(), pem.end())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Reaching the next line means the bytes parsed, which counts as a failure; an
            // exception of any other type escapes and fails the test.
            Certificate::from_der(c.bytes);
            ADD_FAILURE() << "parsed";
        } catch (const OpcUaError& error) {
            // Every bad input is expected to map to BadCertificateInvalid with a non-empty
            // explanation.
            EXPECT_EQ(error.status(), status::BadCertificateInvalid);
            EXPECT_FALSE(error.description().empty());
        }
    }
}

}  // namespace
}  // namespace qm::opcua::pki

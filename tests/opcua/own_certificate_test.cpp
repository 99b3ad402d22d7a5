// The created application instance certificate, read back by the openssl command rather than by our parser.

#include "opcua/pki/own_certificate.hpp"
#include "pki_test_support.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace qm::opcua::pki {
namespace {

using test::openssl;
using test::openssl_date;

struct CreatedFiles {
    std::filesystem::path der;
    std::filesystem::path pem;
    std::filesystem::path key;
};

CreatedFiles write_created(const std::filesystem::path& folder, const CreatedCertificate& created,
                           const std::string& name) {
    CreatedFiles files{folder / (name + ".der"), folder / (name + ".pem"), folder / (name + ".key")};
    test::write_bytes(files.der, created.certificate_der);
    test::write_bytes(files.key,
                      std::vector<std::uint8_t>(created.private_key_pem.begin(), created.private_key_pem.end()));
    openssl({"x509", "-inform", "DER", "-in", files.der.string(), "-out", files.pem.string()});
    return files;
}

const auto kRequestTime = std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + std::chrono::hours{9};

TEST(OwnCertificate, HoldsWhatServersCheckAsOpensslReadsIt) {
    testing::TempDir folder("qm-own-certificate");
    const OwnCertificateRequest request{"Quill Marden Client, Plant 7", "urn:plant-7:quill,marden", "plant-7",
                                        kRequestTime};
    const CreatedFiles files = write_created(folder.path(), create_own_certificate(request), "own");

    const std::string text = openssl({"x509", "-in", files.pem.string(), "-noout", "-text"});
    for (const std::string expected : {
             "Version: 3 (0x2)",
             "Signature Algorithm: sha256WithRSAEncryption",
             "Public-Key: (2048 bit)",
             "Exponent: 65537 (0x10001)",
             "Subject: CN = \"Quill Marden Client, Plant 7\"",
             "Issuer: CN = \"Quill Marden Client, Plant 7\"",
             "URI:urn:plant-7:quill,marden, DNS:localhost, IP Address:127.0.0.1, IP Address:0:0:0:0:0:0:0:1, "
             "DNS:plant-7",
             "X509v3 Key Usage: critical\n                Digital Signature, Non Repudiation, Key Encipherment, "
             "Data Encipherment, Certificate Sign",
             "X509v3 Extended Key Usage: \n                TLS Web Server Authentication, TLS Web Client "
             "Authentication",
             "X509v3 Basic Constraints: critical\n                CA:FALSE",
             "X509v3 Subject Key Identifier",
             "X509v3 Authority Key Identifier",
         }) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nnot in\n" << text;
    }

    const std::string dates = openssl({"x509", "-in", files.pem.string(), "-noout", "-dates"});
    const auto not_before = openssl_date(dates, "notBefore");
    EXPECT_LE(not_before, kRequestTime);
    EXPECT_GE(not_before, kRequestTime - std::chrono::minutes(10));
    EXPECT_EQ(openssl_date(dates, "notAfter") - not_before, std::chrono::days(365));

    // Self-signed, and fit for both ends of a connection.
    EXPECT_NE(openssl({"verify", "-attime", std::to_string(std::chrono::system_clock::to_time_t(kRequestTime)),
                       "-purpose", "sslclient", "-CAfile", files.pem.string(), files.pem.string()})
                  .find(": OK"),
              std::string::npos);

    // The key: unencrypted PKCS#8, RSA 2048, and the certificate's own.
    const auto key_bytes = test::read_bytes(files.key);
    const std::string key_text(key_bytes.begin(), key_bytes.end());
    EXPECT_EQ(key_text.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
    EXPECT_NE(openssl({"pkey", "-in", files.key.string(), "-noout", "-text"}).find("Private-Key: (2048 bit"),
              std::string::npos);
    EXPECT_EQ(openssl({"pkey", "-in", files.key.string(), "-pubout"}),
              openssl({"x509", "-in", files.pem.string(), "-noout", "-pubkey"}));
}

TEST(OwnCertificate, SerialIsRandomPositiveAndLong) {
    testing::TempDir folder("qm-own-certificate");
    const OwnCertificateRequest request{"Client", "urn:client", "", kRequestTime};
    std::vector<std::string> serials;
    for (int i = 0; i < 2; ++i) {
        const CreatedFiles files = write_created(folder.path(), create_own_certificate(request), std::to_string(i));
        std::string serial = openssl({"x509", "-in", files.pem.string(), "-noout", "-serial"});
        serial = serial.substr(serial.find('=') + 1);
        serial.erase(serial.find_last_not_of("\n") + 1);
        // openssl prints the magnitude: 32 hex digits are 128 bits, the top one set.
        EXPECT_EQ(serial.size(), 32u) << serial;
        serials.push_back(serial);
    }
    EXPECT_NE(serials[0], serials[1]);
}

TEST(OwnCertificate, HostNameBesideLocalhostOnlyWhenItIsAnother) {
    testing::TempDir folder("qm-own-certificate");
    const struct {
        std::string host_name;
        std::string names;
    } cases[] = {
        {"", "URI:urn:client, DNS:localhost, IP Address:127.0.0.1, IP Address:0:0:0:0:0:0:0:1\n"},
        {"localhost", "URI:urn:client, DNS:localhost, IP Address:127.0.0.1, IP Address:0:0:0:0:0:0:0:1\n"},
        {"plant-7.example",
         "URI:urn:client, DNS:localhost, IP Address:127.0.0.1, IP Address:0:0:0:0:0:0:0:1, DNS:plant-7.example\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host_name);
        const CreatedFiles files = write_created(
            folder.path(), create_own_certificate({"Client", "urn:client", c.host_name, kRequestTime}), "own");
        const std::string text = openssl({"x509", "-in", files.pem.string(), "-noout", "-ext", "subjectAltName"});
        EXPECT_NE(text.find(c.names), std::string::npos) << text;
    }
}

TEST(OwnCertificate, LongApplicationNameIsCutToACommonNameBetweenCharacters) {
    testing::TempDir folder("qm-own-certificate");
    // 70 two-byte characters: the common name holds the first 64 of them.
    std::string name;
    for (int i = 0; i < 70; ++i) name += "\xC3\xA9";
    const CreatedFiles files =
        write_created(folder.path(), create_own_certificate({name, "urn:client", "", kRequestTime}), "own");
    const std::string subject =
        openssl({"x509", "-in", files.pem.string(), "-noout", "-subject", "-nameopt", "utf8,sep_comma_plus"});
    std::string expected = "subject=CN=";
    for (int i = 0; i < 64; ++i) expected += "\xC3\xA9";
    EXPECT_EQ(subject, expected + "\n");
}

}  // namespace
}  // namespace qm::opcua::pki

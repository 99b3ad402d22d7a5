/*
 * Runs the openssl command line as a child process for the tests, moves bytes to and from files
 * and hex text, and builds a TestIdentity. The TestIdentity constructor asks openssl for a
 * self-signed certificate and RSA key inside the identity's temporary folder, has it export the
 * public key from that key, and then loads the DER certificate and the private key into memory.
 * Every openssl call goes through run_openssl. A failing step in any helper throws
 * std::runtime_error.
 */
#include "crypto_test_support.hpp"

#include <openssl/pem.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/child_process.hpp"

namespace qm::opcua::test {

// The child's stderr is discarded, so a failure can only report the command line. Stdout is read
// to the end before the exit status is collected.
std::string run_openssl(const std::filesystem::path& folder, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"openssl"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    qm::testing::ChildProcess openssl(command, {.errors = qm::testing::ChildStreams::Errors::null, .folder = folder});
    const std::string out = openssl.read_all();
    // A non-zero exit status throws with the command rebuilt from its arguments, for example
    // "openssl pkey -in key.pem -pubout -out public.pem failed".
    if (openssl.wait() != 0) {
        std::string text = "openssl";
        for (const auto& argument : arguments) text += " " + argument;
        throw std::runtime_error(text + " failed");
    }
    return out;
}

void write_file(const std::filesystem::path& path, ByteView bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream is checked after the write, so a file that could not be opened and a short write
    // both throw.
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    // Reads the whole file as raw bytes, and an empty file gives an empty Bytes. Only a failed
    // open is detected.
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

std::string to_hex(ByteView bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        // The high nibble is written first, so byte 0xA5 becomes "a5". The text is always
        // lowercase and twice as long as the input.
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

Bytes from_hex(const std::string& text) {
    Bytes out;
    // Holds the first digit of a pair that is still waiting for its second digit, and -1 when no
    // digit is pending.
    int high = -1;
    for (const char c : text) {
        int value = -1;
        if (c >= '0' && c <= '9') value = c - '0';
        if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
        // A non-hex character does not reset the pending digit, so "a:5" still gives byte 0xA5. An
        // odd digit left over at the end is dropped.
        if (value < 0) continue;
        if (high < 0) {
            high = value;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + value));
            high = -1;
        }
    }
    return out;
}

// The folder member is built before this body runs, so its path is valid here and each file lands
// in this identity's own folder.
TestIdentity::TestIdentity(int key_bits, const std::string& application_uri) {
    run_openssl(folder.path(), {"req",
                                "-x509",
                                "-newkey",
                                "rsa:" + std::to_string(key_bits),
                                "-nodes",
                                "-keyout",
                                "key.pem",
                                "-outform",
                                "DER",
                                "-out",
                                "cert.der",
                                "-days",
                                "2",
                                "-subj",
                                "/CN=quillmarden test",
                                "-addext",
                                "subjectAltName=URI:" + application_uri + ",DNS:localhost",
                                "-addext",
                                "keyUsage=critical,digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment,"
                                "keyCertSign",
                                "-addext",
                                "extendedKeyUsage=clientAuth,serverAuth"});
    // Only writes public.pem for tests that need the public key as a file. Nothing here reads it
    // back.
    run_openssl(folder.path(), {"pkey", "-in", "key.pem", "-pubout", "-out", "public.pem"});
    certificate_der = read_file(folder.path() / "cert.der");
    // Reads the PEM file openssl just wrote. It was written with -nodes, so it is unencrypted and
    // no passphrase callback is given.
    crypto::BioPtr bio(BIO_new_file(private_key_pem().c_str(), "r"));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!key) throw std::runtime_error("cannot read the test key");
    // The shared handle takes ownership of the key and frees it with EVP_PKEY_free once the last
    // copy goes away.
    private_key = crypto::SharedPkey(key, EVP_PKEY_free);
}

}  // namespace qm::opcua::test

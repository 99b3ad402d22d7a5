/*
 * Drives the openssl command line as a child process, as a maker and reader of certificates
 * independent of the code under test. run_command gathers the combined output and the exit code,
 * and openssl wraps it, throwing on a non-zero exit. The certificate makers write name.key,
 * name.pem and name.der into the given folder and return the DER bytes with the PEM and key paths.
 * openssl_issued needs the issuer's PEM and key files still on disk, and flipped_from_end corrupts
 * a copy of the bytes for tests that need a broken signature.
 */
#include "pki_test_support.hpp"

#include <ctime>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/child_process.hpp"

namespace qm::opcua::test {

CommandResult run_command(const std::vector<std::string>& arguments) {
    qm::testing::ChildProcess command(arguments, {.errors = qm::testing::ChildStreams::Errors::to_output});
    CommandResult result;
    // The output is read to its end before wait(), so the child does not stall on a full output
    // pipe while the caller waits for it.
    result.output = command.read_all();
    result.exit_code = command.wait();
    return result;
}

std::string openssl(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"openssl"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    CommandResult result = run_command(command);
    if (result.exit_code != 0) {
        std::string line;
        // The message joins the whole command with spaces, e.g. "openssl x509 -in a.pem failed: "
        // followed by openssl's output.
        for (const auto& argument : command) line += argument + " ";
        throw std::runtime_error(line + "failed: " + result.output);
    }
    return result.output;
}

// Finds the first "field=" and parses month name, day, time and year after it. strptime stops at
// the end of its format, so the trailing " GMT" is ignored, and timegm reads the parsed fields as
// UTC. It throws when the field is absent or does not match.
std::chrono::system_clock::time_point openssl_date(const std::string& output, const std::string& field) {
    const auto at = output.find(field + "=");
    std::tm broken_down{};
    if (at == std::string::npos || !strptime(output.c_str() + at + field.size() + 1, "%b %d %H:%M:%S %Y", &broken_down))
        throw std::runtime_error("no " + field + " in " + output);
    return std::chrono::system_clock::from_time_t(timegm(&broken_down));
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    // The stream state is checked only after the write, so both a failed open and a failed write
    // throw.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

namespace {

// Assumes name.pem and name.key already exist in the folder. It converts the PEM to name.der and
// returns those bytes.
OpensslCertificate der_copy(const std::filesystem::path& folder, const std::string& name) {
    OpensslCertificate certificate{{}, folder / (name + ".pem"), folder / (name + ".key")};
    const auto der = folder / (name + ".der");
    openssl({"x509", "-in", certificate.certificate_pem.string(), "-outform", "DER", "-out", der.string()});
    certificate.der = read_bytes(der);
    return certificate;
}

}  // namespace

OpensslCertificate openssl_self_signed(const std::filesystem::path& folder, const std::string& name, int key_bits,
                                       const std::string& alternative_names, int days) {
    // -nodes leaves the key unencrypted, and the subject holds only CN=name.
    std::vector<std::string> arguments{"req",
                                       "-x509",
                                       "-newkey",
                                       "rsa:" + std::to_string(key_bits),
                                       "-nodes",
                                       "-keyout",
                                       (folder / (name + ".key")).string(),
                                       "-out",
                                       (folder / (name + ".pem")).string(),
                                       "-days",
                                       std::to_string(days),
                                       "-subj",
                                       "/CN=" + name};
    // The subjectAltName extension is added only when names are given; otherwise the certificate
    // has none.
    if (!alternative_names.empty()) {
        arguments.insert(arguments.end(), {"-addext", "subjectAltName=" + alternative_names});
    }
    openssl(arguments);
    return der_copy(folder, name);
}

OpensslCertificate openssl_issued(const std::filesystem::path& folder, const std::string& name,
                                  const OpensslCertificate& issuer, const std::string& alternative_names) {
    const auto request = folder / (name + ".csr");
    const auto extensions = folder / (name + ".ext");
    // A new 2048-bit key and a request for CN=name, then the alternative names written to an
    // extension file and the request signed by the issuer. The serial is fixed at 2 and the
    // validity at 30 days.
    openssl({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", (folder / (name + ".key")).string(), "-out",
             request.string(), "-subj", "/CN=" + name});
    const std::string text = "subjectAltName=" + alternative_names + "\n";
    write_bytes(extensions, std::vector<std::uint8_t>(text.begin(), text.end()));
    openssl({"x509", "-req", "-in", request.string(), "-CA", issuer.certificate_pem.string(), "-CAkey",
             issuer.key_pem.string(), "-set_serial", "2", "-days", "30", "-extfile", extensions.string(), "-out",
             (folder / (name + ".pem")).string()});
    return der_copy(folder, name);
}

std::vector<std::uint8_t> flipped_from_end(std::vector<std::uint8_t> bytes, std::size_t from_end) {
    // from_end 1 flips the lowest bit of the last byte. A from_end of 0 or above the size makes
    // at() throw std::out_of_range. The bytes are taken by value, so the caller's copy is
    // untouched.
    bytes.at(bytes.size() - from_end) ^= 0x01;
    return bytes;
}

}  // namespace qm::opcua::test

/*
 * Keeps the client's certificate folders: its own certificate and private key, the trusted and
 * rejected server certificates, and the addresses each trusted certificate was first trusted at.
 * The own pair is loaded from its two files and, when allowed, created under a file lock and
 * written key first. A server certificate is checked against the rejected folder, then the trusted
 * folder, its signature and fields, and the address it was pinned at. An unknown one is trusted on
 * first contact when allowed. One that replaces the trusted certificate of the same server at an
 * address is copied to the rejected folder and refused with an error telling how to accept it.
 */
#include "opcua/pki/certificate_store.hpp"

#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/pki/first_trusted_addresses.hpp"
#include "opcua/pki/server_certificate_rules.hpp"
#include "opcua/pki/store_files.hpp"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <optional>
#include <system_error>
#include <vector>

namespace qm::opcua::pki {
namespace {

// The most characters of the common name that go into a file name.
constexpr std::size_t kCommonNameInFileName = 64;

bool has_der_extension(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    // Lowercased first, so "CERT.DER" counts as well.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".der";
}

// The ".der" files of a folder; an unreadable folder has none.
std::vector<std::filesystem::path> der_files(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    // An error while opening or stepping the iterator ends the listing with what was gathered so
    // far.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Only regular files are listed; is_regular_file reports false when its status cannot be
        // read.
        if (has_der_extension(it->path()) && it->is_regular_file(error)) files.push_back(it->path());
    }
    // Sorted, so the folder's certificates and the first match come in the same order on every
    // run.
    std::sort(files.begin(), files.end());
    return files;
}

// The file in the folder that holds exactly these DER bytes.
std::optional<std::filesystem::path> find_by_der(const std::filesystem::path& folder,
                                                 std::span<const std::uint8_t> der) {
    for (const auto& file : der_files(folder)) {
        const auto bytes = read_whole_file(file);
        // Each file is read whole and compared byte for byte; an unreadable file is skipped.
        if (bytes && std::equal(bytes->begin(), bytes->end(), der.begin(), der.end())) return file;
    }
    return std::nullopt;
}

// The certificates of a folder that can be read and parsed (the others are skipped), and their files.
struct StoredCertificates {
    std::vector<Certificate> certificates;
    std::vector<std::filesystem::path> files;  // files[i] holds certificates[i]
};

StoredCertificates parsed_certificates(const std::filesystem::path& folder) {
    StoredCertificates stored;
    // Files that cannot be read or parsed are left out, which keeps files[i] and certificates[i]
    // paired.
    for (const auto& file : der_files(folder)) {
        const auto bytes = read_whole_file(file);
        if (!bytes) continue;
        try {
            stored.certificates.push_back(Certificate::from_der(*bytes));
            stored.files.push_back(file);
        } catch (const OpcUaError&) {}
    }
    return stored;
}

crypto::PkeyPtr parse_private_key(const std::vector<std::uint8_t>& pem) {
    // The key file is PEM text; its size is passed to OpenSSL as an int.
    crypto::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    // An empty passphrase instead of a callback: an encrypted key fails to load rather than prompting.
    static char kNoPassphrase[] = "";
    crypto::PkeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, kNoPassphrase) : nullptr);
    // A failed load leaves errors queued; they are cleared and the caller sees only a null key.
    ERR_clear_error();
    return key;
}

// The own pair as the files hold it, or why it cannot be used.
struct LoadedIdentity {
    std::optional<OwnIdentity> identity;
    std::string problem;
    bool missing = false;  // neither file exists
};

LoadedIdentity load_own_identity(const CertificateStore& store, std::chrono::system_clock::time_point now) {
    const auto certificate_bytes = read_whole_file(store.own_certificate_path());
    const auto key_bytes = read_whole_file(store.private_key_path());
    std::error_code ignored;
    // Missing only when neither file can be read and neither exists; an existing file that cannot
    // be read is a problem to report, not a reason to create a pair silently.
    if (!certificate_bytes && !key_bytes && !std::filesystem::exists(store.own_certificate_path(), ignored) &&
        !std::filesystem::exists(store.private_key_path(), ignored)) {
        return {std::nullopt, "the store holds no own certificate", true};
    }
    if (!certificate_bytes) return {std::nullopt, "the own certificate file cannot be read"};
    if (!key_bytes) return {std::nullopt, "the private key file cannot be read"};
    std::optional<Certificate> certificate;
    try {
        certificate = Certificate::from_der(*certificate_bytes);
    } catch (const OpcUaError& error) {
        return {std::nullopt, "the own certificate cannot be parsed (" + error.description() + ")"};
    }
    crypto::PkeyPtr key = parse_private_key(*key_bytes);
    if (!key) return {std::nullopt, "the private key cannot be parsed"};
    // EVP_PKEY_eq returns 1 only when the keys match; 0 and negative error values both end here.
    if (EVP_PKEY_eq(certificate->public_key(), key.get()) != 1) {
        ERR_clear_error();
        return {std::nullopt, "the own certificate does not match the private key"};
    }
    // The expiry is compared with request.now, so a not_after one second before now refuses the
    // pair.
    if (now > certificate->not_after()) {
        return {std::nullopt, "the own certificate expired at " + utc_text(certificate->not_after())};
    }
    return {OwnIdentity{std::move(*certificate), std::move(key)}, {}};
}

std::string common_name_for_file(const std::string& common_name) {
    std::string name;
    // Every byte other than a letter, digit, '-' or '_' becomes '_': "My Server/1" gives
    // "My_Server_1", and each byte of a non-ASCII character gives one '_'.
    for (const char c : common_name.substr(0, kCommonNameInFileName)) {
        const bool kept = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
        name += kept ? c : '_';
    }
    return name;
}

}  // namespace

std::string trusted_file_name(const Certificate& certificate) {
    const std::string name = common_name_for_file(certificate.common_name());
    // For example, common name "My Server" gives "My_Server_" followed by the 40 hex digits and
    // ".der"; without a common name only the digits and ".der" remain.
    return (name.empty() ? "" : name + "_") + certificate.thumbprint_hex() + ".der";
}

CertificateStore::CertificateStore(std::filesystem::path folder, LogSink log)
    : folder_(std::move(folder)), log_(std::move(log)) {
    // An empty path would put the store's folders into the working directory.
    if (folder_.empty()) throw OpcUaError(status::BadConfigurationError, "no certificate store folder is given");
    try {
        // The own, private, trusted and rejected folders are created up front; a failure surfaces
        // as a configuration error, not a system_error.
        create_folder(folder_ / "own");
        create_private_folder(folder_ / "private");
        create_folder(trusted_folder());
        create_folder(rejected_folder());
    } catch (const std::system_error& error) {
        throw OpcUaError(status::BadConfigurationError,
                         "the certificate store cannot be set up: " + std::string(error.what()));
    }
}

void CertificateStore::log(const std::string& line) const {
    // Without a sink, lines go to standard error.
    if (log_) {
        log_(line);
    } else {
        std::cerr << line << '\n';
    }
}

OwnIdentity CertificateStore::own_identity(const OwnCertificateRequest& request, bool create) const {
    // The first look takes no lock, so a usable pair is returned without waiting on another
    // creator.
    LoadedIdentity loaded = load_own_identity(*this, request.now);
    if (loaded.identity) return std::move(*loaded.identity);
    // The message names why the pair cannot be used and where it was looked for.
    if (!create) {
        throw OpcUaError(status::BadConfigurationError,
                         loaded.problem + " in " + folder_.string() + ", and creating one is switched off");
    }
    std::string replaced_because;
    try {
        // Another thread or process may be creating the pair right now: wait for it, then look again.
        FileLock lock(folder_ / ".lock");
        // Looking again under the lock catches a pair that another creator finished while this one
        // waited.
        loaded = load_own_identity(*this, request.now);
        if (loaded.identity) return std::move(*loaded.identity);
        // A pair that exists but cannot be used is replaced, and the reason goes into the log
        // line.
        if (!loaded.missing) replaced_because = loaded.problem;

        CreatedCertificate created = create_own_certificate(request);
        // A reader without the lock that comes between the two renames finds a mismatched pair, so it takes
        // the lock, waits for this creation and looks again.
        write_file_atomically(private_key_path(), bytes_of(created.private_key_pem), 0600);
        // The certificate is written after the key, so a reader that finds the new certificate
        // also finds its key.
        write_file_atomically(own_certificate_path(), created.certificate_der, 0644);
        // Reloading proves the written pair can be read, parsed and matched like any stored one.
        loaded = load_own_identity(*this, request.now);
    } catch (const std::system_error& error) {
        throw OpcUaError(status::BadConfigurationError,
                         "the own certificate cannot be written: " + std::string(error.what()));
    }
    // A new pair that still fails to load is reported with its problem rather than returned.
    if (!loaded.identity) {
        throw OpcUaError(status::BadConfigurationError, "the new own certificate cannot be used: " + loaded.problem);
    }
    log((replaced_because.empty() ? std::string() : "replaced the own certificate (" + replaced_because + "): ") +
        "created the own application instance certificate " + loaded.identity->certificate.thumbprint_hex() + " for " +
        request.application_uri);
    return std::move(*loaded.identity);
}

void CertificateStore::create_own_identity_when_missing(const OwnCertificateRequest& request) const {
    std::error_code ignored;
    // Only existence is checked: when both files are present, nothing is loaded or created here,
    // whatever they hold.
    if (std::filesystem::exists(own_certificate_path(), ignored) &&
        std::filesystem::exists(private_key_path(), ignored)) {
        return;
    }
    own_identity(request, true);
}

Certificate CertificateStore::check_server_certificate(std::span<const std::uint8_t> der,
                                                       std::string_view endpoint_address,
                                                       const std::string& expected_application_uri,
                                                       KeySizeRange key_sizes, bool trust_unknown,
                                                       std::chrono::system_clock::time_point now) const {
    Certificate certificate = Certificate::from_der(der);
    // Both the pinning checks and the address recorded on first contact use this normalized form
    // of the address.
    const std::string address = normalized_address(endpoint_address);
    const FirstTrustedAddresses first_trusted(first_trusted_addresses_folder());
    const auto trusted_addresses = [&](const Certificate& trusted) { return first_trusted.of(trusted); };

    // The rejected folder is checked before anything else, so a rejected certificate stays refused
    // even when trust_unknown is set.
    if (const auto rejected = find_by_der(rejected_folder(), der)) {
        const StoredCertificates trusted = parsed_certificates(trusted_folder());
        if (const auto replaced =
                replaced_certificate(certificate, trusted.certificates, address, trusted_addresses)) {
            throw changed_certificate(certificate, trusted.certificates[*replaced], trusted.files[*replaced],
                                      *rejected);
        }
        throw OpcUaError(status::BadCertificateUntrusted,
                         "the server certificate lies in the rejected folder as " + rejected->filename().string());
    }

    const StoredCertificates trusted = parsed_certificates(trusted_folder());
    // Trust means identical DER bytes in the trusted folder, not only an equal subject or
    // thumbprint.
    const bool is_trusted =
        std::any_of(trusted.certificates.begin(), trusted.certificates.end(),
                    [&](const Certificate& candidate) { return candidate.der() == certificate.der(); });
    // Signature and fields are checked for trusted and unknown certificates alike, before any
    // trust decision.
    check_signature(certificate, trusted.certificates, is_trusted);
    check_fields(certificate, expected_application_uri, key_sizes, now);

    if (is_trusted) {
        // Trusted for other addresses only, it does not stand in for another server of its URI pinned at this one:
        // the user decides, as for a certificate never trusted.
        const std::vector<std::string> addresses = first_trusted.of(certificate);
        // A trusted certificate with no recorded address, or one recorded for this address, is
        // accepted at once.
        if (addresses.empty() || std::find(addresses.begin(), addresses.end(), address) != addresses.end()) {
            return certificate;
        }
        if (const auto replaced =
                replaced_certificate(certificate, trusted.certificates, address, trusted_addresses)) {
            // The callback records this address only after the rejected copy is written, and
            // reject_changed_certificate always throws.
            reject_changed_certificate(certificate, trusted.certificates[*replaced], trusted.files[*replaced],
                                       [&] { first_trusted.add(certificate, address); });
        }
        // No other trusted certificate is pinned at this address, so the trusted certificate is
        // accepted here as well.
        return certificate;
    }
    if (!trust_unknown) {
        // The error names the thumbprint and subject so the user can find the certificate to place
        // in the trusted folder.
        throw OpcUaError(status::BadCertificateUntrusted, "the server certificate " + certificate.thumbprint_hex() +
                                                              " (" + certificate.subject() +
                                                              ") is not in the trusted folder");
    }
    // Trusted on first contact only: a server whose certificate first trusted at this address differs has changed
    // it, and the user decides whether to trust the new one.
    if (const auto replaced =
            replaced_certificate(certificate, trusted.certificates, address, trusted_addresses)) {
        // This always throws, so the certificate is not trusted on first contact.
        reject_changed_certificate(certificate, trusted.certificates[*replaced], trusted.files[*replaced]);
    }
    const std::filesystem::path file = trusted_folder() / trusted_file_name(certificate);
    try {
        // The address first: a certificate in "trusted/" is never without the address it was trusted for.
        if (!address.empty()) first_trusted.record(certificate, address);
        write_file_atomically(file, der, 0644);
    } catch (const std::system_error& error) {
        // A failure to record or write refuses the certificate rather than accepting it untracked.
        throw OpcUaError(status::BadCertificateUntrusted,
                         "the server certificate cannot be added to the trusted folder: " + std::string(error.what()));
    }
    log("trusted the server certificate " + certificate.thumbprint_hex() + " (subject \"" + certificate.subject() +
        "\", application URI \"" + certificate.application_uri() + "\") on first contact: " + file.string());
    return certificate;
}

void CertificateStore::reject_changed_certificate(const Certificate& certificate, const Certificate& trusted,
                                                  const std::filesystem::path& trusted_file,
                                                  const std::function<void()>& after_rejected_copy) const {
    // The rejected copy is named as a trusted file would be, so moving it into the trusted folder
    // needs no renaming.
    const std::filesystem::path file = rejected_folder() / trusted_file_name(certificate);
    const auto refusal = [&](const std::string& because, const std::system_error& error) {
        return OpcUaError(status::BadCertificateUntrusted, "the server certificate " + certificate.thumbprint_hex() +
                                                               " differs from the trusted " + trusted.thumbprint_hex() +
                                                               " of the same server and " + because + ": " +
                                                               std::string(error.what()));
    };
    try {
        // The copy is written first, so the error below can point to a file that exists.
        write_file_atomically(file, certificate.der(), 0644);
    } catch (const std::system_error& error) {
        throw refusal("cannot be written to the rejected folder", error);
    }
    if (after_rejected_copy) {
        try {
            after_rejected_copy();
        } catch (const std::system_error& error) {
            // Moving that copy into the trusted folder would accept nothing.
            std::error_code ignored;
            // The copy is removed when recording fails, because its presence would mean the
            // refusal was recorded.
            std::filesystem::remove(file, ignored);
            throw refusal("its refusal cannot be recorded", error);
        }
    }
    log("refused the server certificate " + certificate.thumbprint_hex() + " (subject \"" + certificate.subject() +
        "\", application URI \"" + certificate.application_uri() + "\"): the trusted certificate of that server is " +
        trusted.thumbprint_hex() + "; written to " + file.string());
    // Every path of this function ends by throwing.
    throw changed_certificate(certificate, trusted, trusted_file, file);
}

// Builds the refusal error without throwing it, so check_server_certificate can also throw it for
// a certificate that already lies in the rejected folder.
OpcUaError CertificateStore::changed_certificate(const Certificate& certificate, const Certificate& trusted,
                                                 const std::filesystem::path& trusted_file,
                                                 const std::filesystem::path& rejected_file) const {
    const std::string name = rejected_file.filename().string();
    // The text names both folders and both file names, and says the old certificate stays trusted
    // until removed by hand.
    return OpcUaError(
        status::BadCertificateUntrusted,
        "the server's certificate changed: the trusted folder " + trusted_folder().string() + " holds " +
            trusted.thumbprint_hex() + " (" + trusted_file.filename().string() + ") for the application URI \"" +
            certificate.application_uri() + "\", but the server now presents " + certificate.thumbprint_hex() +
            ", which lies in the rejected folder " + rejected_folder().string() + " as " + name +
            "; to accept it, move " + name +
            " from the rejected folder into the trusted folder (both are then trusted; remove " +
            trusted_file.filename().string() + " from the trusted folder by hand to trust only the new one)");
}

}  // namespace qm::opcua::pki

/*
 * Creates a self-signed RSA application instance certificate with OpenSSL and returns it as DER,
 * together with its unencrypted private key as PEM. `create_own_certificate` generates the key,
 * then fills an X509 step by step: version, random serial, validity, subject and issuer, public
 * key, alternative names and usage extensions. It signs last. Each OpenSSL step goes through
 * `check`, which throws OpcUaError(BadInternalError) naming the step and the pending OpenSSL
 * errors.
 */
#include "opcua/pki/own_certificate.hpp"

#include "opcua/crypto/openssl_handles.hpp"
#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"

#include <limits.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <unistd.h>

namespace qm::opcua::pki {
namespace {

// The usages servers check on a client's application instance certificate; key certificate signing because
// the certificate signs itself.
constexpr const char* kKeyUsage =
    "critical,digitalSignature,nonRepudiation,keyEncipherment,dataEncipherment,keyCertSign";
constexpr const char* kExtendedKeyUsage = "serverAuth,clientAuth";
constexpr const char* kBasicConstraints = "critical,CA:FALSE";
// An X.509 common name holds at most 64 characters.
constexpr std::size_t kCommonNameLimit = 64;

// The message reads "cannot create the own certificate: <step>: <OpenSSL errors>".
void check(bool succeeded, const char* step) {
    if (!succeeded) {
        throw OpcUaError(status::BadInternalError, std::string("cannot create the own certificate: ") + step + ": " +
                                                       crypto::take_openssl_errors());
    }
}

crypto::PkeyPtr generate_rsa_key() {
    crypto::PkeyContextPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    unsigned int exponent = 65537;
    unsigned int bits = kOwnKeyBits;
    // The parameters hold pointers to `bits` and `exponent`, so both locals must live until
    // EVP_PKEY_CTX_set_params runs.
    const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_uint(OSSL_PKEY_PARAM_RSA_BITS, &bits),
                                     OSSL_PARAM_construct_uint(OSSL_PKEY_PARAM_RSA_E, &exponent), OSSL_PARAM_END};
    EVP_PKEY* key = nullptr;
    // The && chain stops at the first failure, so a null context never reaches keygen, and a null
    // key throws before it is wrapped.
    check(context && EVP_PKEY_keygen_init(context.get()) == 1 &&
              EVP_PKEY_CTX_set_params(context.get(), parameters) == 1 && EVP_PKEY_generate(context.get(), &key) == 1,
          "RSA key generation");
    return crypto::PkeyPtr(key);
}

// At most `limit` UTF-8 characters of `text`, cut between characters.
std::string first_characters(const std::string& text, std::size_t limit) {
    // Counts only lead bytes (top bits not 10) and cuts before the first byte of character number
    // limit+1. For limit 2, "aéb" (61 C3 A9 62) is cut at index 3, giving "aé".
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const bool starts_character = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
        if (starts_character && characters++ == limit) return text.substr(0, at);
    }
    return text;
}

void set_random_serial(X509* certificate) {
    // 127 random bits below a set top bit: positive, never zero, and the same length every time.
    crypto::BignumPtr serial(BN_new());
    // Passing the certificate's own serial field makes BN_to_ASN1_INTEGER write into it in place.
    check(serial && BN_rand(serial.get(), 128, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) == 1 &&
              BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) != nullptr,
          "serial number");
}

void set_validity(X509* certificate, std::chrono::system_clock::time_point now) {
    // Moving notBefore back by the skew lets a peer whose clock lags accept the certificate at
    // once. The expiry is counted from that earlier time.
    const auto not_before = now - kOwnCertificateClockSkew;
    const auto not_after = not_before + kOwnCertificateLifetime;
    check(ASN1_TIME_set(X509_getm_notBefore(certificate), std::chrono::system_clock::to_time_t(not_before)) &&
              ASN1_TIME_set(X509_getm_notAfter(certificate), std::chrono::system_clock::to_time_t(not_after)),
          "validity");
}

void set_subject_and_issuer(X509* certificate, const std::string& application_name) {
    const std::string common_name = first_characters(application_name, kCommonNameLimit);
    // Edits the certificate's subject name in place; copying it as the issuer afterwards makes the
    // certificate self-issued.
    X509_NAME* name = X509_get_subject_name(certificate);
    check(X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(common_name.data()),
                                     static_cast<int>(common_name.size()), -1, 0) == 1 &&
              X509_set_issuer_name(certificate, name) == 1,
          "subject");
}

void add_general_name(GENERAL_NAMES* names, int type, crypto::Asn1StringPtr value) {
    // Checked first so that a failed ia5_string or ip_address is reported.
    check(value != nullptr, "subject alternative name");
    crypto::GeneralNamePtr name(GENERAL_NAME_new());
    check(name != nullptr, "subject alternative name");
    // set0 hands `value` to the name, and `name` is released only after the push succeeds, when
    // the stack owns it; on failure the handle still frees it.
    GENERAL_NAME_set0_value(name.get(), type, value.release());
    check(sk_GENERAL_NAME_push(names, name.get()) > 0, "subject alternative name");
    name.release();
}

crypto::Asn1StringPtr ia5_string(const std::string& text) {
    crypto::Asn1StringPtr value(ASN1_IA5STRING_new());
    // A failed set returns null, so add_general_name reports it.
    if (value && ASN1_STRING_set(value.get(), text.data(), static_cast<int>(text.size())) != 1) value.reset();
    return value;
}

// Yields the address as raw octets, 4 for IPv4 and 16 for IPv6, or null when the text does not
// parse.
crypto::Asn1StringPtr ip_address(const char* text) { return crypto::Asn1StringPtr(a2i_IPADDRESS(text)); }

// Built name by name rather than from a configuration text, so that a comma in the URI cannot split it.
void add_subject_alternative_names(X509* certificate, const OwnCertificateRequest& request) {
    crypto::GeneralNamesPtr names(GENERAL_NAMES_new());
    check(names != nullptr, "subject alternative name");
    add_general_name(names.get(), GEN_URI, ia5_string(request.application_uri));
    add_general_name(names.get(), GEN_DNS, ia5_string("localhost"));
    add_general_name(names.get(), GEN_IPADD, ip_address("127.0.0.1"));
    add_general_name(names.get(), GEN_IPADD, ip_address("::1"));
    // An empty host name adds no DNS entry, and "localhost" is skipped to avoid listing it twice.
    if (!request.host_name.empty() && request.host_name != "localhost") {
        add_general_name(names.get(), GEN_DNS, ia5_string(request.host_name));
    }
    // The stack is encoded into the extension, so `names` stays owned here.
    check(X509_add1_ext_i2d(certificate, NID_subject_alt_name, names.get(), 0, X509V3_ADD_DEFAULT) == 1,
          "subject alternative name");
}

void add_extension(X509* certificate, X509V3_CTX& context, int nid, const char* value) {
    crypto::X509ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    // OBJ_nid2sn names the failing extension in the error, for example "keyUsage".
    check(extension && X509_add_ext(certificate, extension.get(), -1) == 1, OBJ_nid2sn(nid));
}

void add_usage_extensions(X509* certificate) {
    X509V3_CTX context;
    // Both issuer and subject are the certificate itself. "hash" and "keyid:always" read its
    // public key, so X509_set_pubkey must run before this.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    add_extension(certificate, context, NID_basic_constraints, kBasicConstraints);
    add_extension(certificate, context, NID_key_usage, kKeyUsage);
    add_extension(certificate, context, NID_ext_key_usage, kExtendedKeyUsage);
    // The authority key identifier of a self-signed certificate is its own subject key identifier, so the
    // latter goes first.
    add_extension(certificate, context, NID_subject_key_identifier, "hash");
    add_extension(certificate, context, NID_authority_key_identifier, "keyid:always");
}

std::string private_key_pem(EVP_PKEY* key) {
    crypto::BioPtr bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "private key PEM");
    char* data = nullptr;
    // The data points into the BIO's memory and is copied into the string before the BIO is freed.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::vector<std::uint8_t> der_of(X509* certificate) {
    // A null output asks only for the length. The second call advances `out`, so a copy of
    // der.data() is passed, and the written length must match.
    const int length = i2d_X509(certificate, nullptr);
    check(length > 0, "DER encoding");
    std::vector<std::uint8_t> der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    check(i2d_X509(certificate, &out) == length, "DER encoding");
    return der;
}

}  // namespace

CreatedCertificate create_own_certificate(const OwnCertificateRequest& request) {
    crypto::PkeyPtr key = generate_rsa_key();
    crypto::X509Ptr certificate(X509_new());
    check(certificate != nullptr, "X509_new");
    check(X509_set_version(certificate.get(), X509_VERSION_3) == 1, "version");
    set_random_serial(certificate.get());
    set_validity(certificate.get(), request.now);
    set_subject_and_issuer(certificate.get(), request.application_name);
    check(X509_set_pubkey(certificate.get(), key.get()) == 1, "public key");
    add_subject_alternative_names(certificate.get(), request);
    add_usage_extensions(certificate.get());
    // Signs with SHA-256 under the new key; it must come last because the signature covers every
    // field set before it.
    check(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "signature");
    return CreatedCertificate{der_of(certificate.get()), private_key_pem(key.get())};
}

std::string this_host_name() {
    // The zeroed buffer and the size one less than it keep the result terminated even when the
    // name is truncated. Failure yields an empty name.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace qm::opcua::pki

/*
 * Parses one DER certificate with OpenSSL and caches its thumbprint, subject, common name,
 * alternative names, validity and key size as plain fields. The X509 handle is kept for the key,
 * name and signature checks. Copies share that one X509 object through its reference count instead
 * of parsing again. Helpers turn OpenSSL strings, names and times into text and time points, and
 * raise BadCertificateInvalid with OpenSSL's error detail.
 */
#include "opcua/pki/certificate.hpp"

#include "opcua/error.hpp"
#include "opcua/generated/status_codes.hpp"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/sha.h>

#include <ctime>

namespace qm::opcua::pki {
namespace {

[[noreturn]] void throw_invalid(const std::string& what) {
    // The message ends with what crypto::take_openssl_errors gives, with "no detail" passed as its
    // fallback text.
    throw OpcUaError(status::BadCertificateInvalid, what + ": " + crypto::take_openssl_errors("no detail"));
}

std::string utf8_of(const ASN1_STRING* text) {
    unsigned char* utf8 = nullptr;
    // ASN1_STRING_to_UTF8 allocates a UTF-8 copy whatever the string's own encoding; a negative
    // length means the conversion failed.
    const int length = ASN1_STRING_to_UTF8(&utf8, text);
    if (length < 0) {
        ERR_clear_error();
        return {};
    }
    std::string result(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    // The buffer is copied into the string first, then freed with OpenSSL's allocator.
    OPENSSL_free(utf8);
    return result;
}

std::string one_line(const X509_NAME* name) {
    crypto::BioPtr bio(BIO_new(BIO_s_mem()));
    // Prints in RFC 2253 form with ESC_MSB masked out, so the bytes of non-ASCII characters stay
    // UTF-8 rather than becoming escapes.
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) {
        throw_invalid("the certificate's subject cannot be read");
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // The memory BIO's data is not NUL-terminated, so the string is built from the pointer and
    // length.
    return std::string(data, static_cast<std::size_t>(length));
}

std::string common_name_of(const X509_NAME* name) {
    // Searching from -1 finds the first commonName entry; any later one is ignored, and a subject
    // with none gives empty.
    const int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index < 0) return {};
    return utf8_of(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
}

std::chrono::system_clock::time_point time_point_of(const ASN1_TIME* time, const char* which) {
    std::tm broken_down{};
    if (ASN1_TIME_to_tm(time, &broken_down) != 1)
        throw_invalid(std::string("the certificate's ") + which + " time cannot be read");
    // ASN1_TIME_to_tm yields a UTC broken-down time, so timegm, not mktime, converts it, which
    // keeps the local time zone out.
    return std::chrono::system_clock::from_time_t(timegm(&broken_down));
}

std::string ip_address_text(const ASN1_OCTET_STRING* address) {
    char text[INET6_ADDRSTRLEN] = {};
    const int length = ASN1_STRING_length(address);
    // An iPAddress of 4 bytes is IPv4 and of 16 bytes is IPv6; any other length, like a failed
    // inet_ntop, gives empty and the caller skips it.
    const int family = length == 4 ? AF_INET : length == 16 ? AF_INET6 : AF_UNSPEC;
    if (family == AF_UNSPEC || inet_ntop(family, ASN1_STRING_get0_data(address), text, sizeof text) == nullptr) {
        return {};
    }
    return text;
}

}  // namespace

Certificate Certificate::from_der(std::span<const std::uint8_t> der) {
    Certificate certificate;
    const unsigned char* cursor = der.data();
    // d2i_X509 moves cursor past the bytes it consumed, which the next check compares with the
    // end.
    certificate.x509_.reset(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    if (!certificate.x509_) throw_invalid("the bytes are not a DER encoded X.509 certificate");
    // For example, 900 certificate bytes followed by 4 more parse, but cursor stops 4 short of the
    // end and the input is refused.
    if (cursor != der.data() + der.size()) {
        throw OpcUaError(status::BadCertificateInvalid, "the certificate is followed by bytes that belong to none");
    }
    X509* x509 = certificate.x509_.get();
    certificate.der_.assign(der.begin(), der.end());
    // The thumbprint covers exactly the given bytes, which the check above ensures are the
    // certificate alone.
    SHA1(der.data(), der.size(), certificate.thumbprint_.data());

    certificate.subject_ = one_line(X509_get_subject_name(x509));
    certificate.common_name_ = common_name_of(X509_get_subject_name(x509));
    certificate.not_before_ = time_point_of(X509_get0_notBefore(x509), "not-before");
    certificate.not_after_ = time_point_of(X509_get0_notAfter(x509), "not-after");

    // X509_get0_pubkey hands over no ownership: the key lives inside x509_.
    EVP_PKEY* key = X509_get0_pubkey(x509);
    if (key == nullptr) throw_invalid("the certificate's public key cannot be read");
    certificate.key_bits_ = EVP_PKEY_get_bits(key);

    crypto::GeneralNamesPtr names(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x509, NID_subject_alt_name, nullptr, nullptr)));
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
        // Only the first URI becomes the application URI, while every DNS name and every IP
        // address that turns into text is kept in order.
        if (name->type == GEN_URI && certificate.application_uri_.empty()) {
            certificate.application_uri_ = utf8_of(name->d.uniformResourceIdentifier);
        } else if (name->type == GEN_DNS) {
            certificate.dns_names_.push_back(utf8_of(name->d.dNSName));
        } else if (name->type == GEN_IPADD) {
            if (auto text = ip_address_text(name->d.iPAddress); !text.empty()) {
                certificate.ip_addresses_.push_back(std::move(text));
            }
        }
    }
    // Anything OpenSSL queued while decoding optional parts is cleared, so no stale error outlives
    // a successful parse.
    ERR_clear_error();
    return certificate;
}

Certificate::Certificate(const Certificate& other)
    : der_(other.der_),
      thumbprint_(other.thumbprint_),
      subject_(other.subject_),
      common_name_(other.common_name_),
      application_uri_(other.application_uri_),
      dns_names_(other.dns_names_),
      ip_addresses_(other.ip_addresses_),
      not_before_(other.not_before_),
      not_after_(other.not_after_),
      key_bits_(other.key_bits_) {
    // X509_up_ref returns 1 on success; both certificates then hold the same X509, and each
    // X509Ptr releases its own reference.
    if (other.x509_ && X509_up_ref(other.x509_.get()) == 1) x509_.reset(other.x509_.get());
}

Certificate& Certificate::operator=(const Certificate& other) {
    // A temporary copy is built and then move-assigned, so the member copy logic lives only in the
    // copy constructor.
    if (this != &other) *this = Certificate(other);
    return *this;
}

std::string Certificate::thumbprint_hex() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : thumbprint_) {
        // The high nibble comes first: byte 0x3a gives "3a", and the 20 bytes give 40 characters.
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

EVP_PKEY* Certificate::public_key() const { return X509_get0_pubkey(x509_.get()); }

bool Certificate::is_self_signed() const {
    // Names only: whether the certificate's signature verifies with its own key is not checked
    // here.
    return X509_NAME_cmp(X509_get_issuer_name(x509_.get()), X509_get_subject_name(x509_.get())) == 0;
}

bool Certificate::names_as_issuer(const Certificate& candidate) const {
    // A name match only; signature_verifies_with checks the issuer's key separately.
    return X509_NAME_cmp(X509_get_issuer_name(x509_.get()), X509_get_subject_name(candidate.x509())) == 0;
}

bool Certificate::signature_verifies_with(EVP_PKEY* key) const {
    // X509_verify returns 1 only for a valid signature, while 0 and negative error results both
    // count as not verified; a null key is refused without calling it.
    const bool verified = key != nullptr && X509_verify(x509_.get(), key) == 1;
    ERR_clear_error();
    return verified;
}

std::string utc_text(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm broken_down{};
    // gmtime_r converts in UTC whatever the local zone; the 32-byte buffer holds the 20 characters
    // of the format and the terminator.
    gmtime_r(&seconds, &broken_down);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &broken_down);
    return text;
}

}  // namespace qm::opcua::pki

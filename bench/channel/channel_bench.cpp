// Symmetric throughput of a secured channel on one core: a 1 MiB message cut into 64 KiB chunks, padded,
// signed (HMAC-SHA256) and encrypted (AES-CBC), and the same chunks decrypted, verified and reassembled.
// Policy None gives the cost of chunking and reassembly alone.

#include "opcua/channel_core.hpp"
#include "opcua/crypto/digest_random.hpp"

#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

using namespace qm::opcua;

// A throw-away self-signed certificate and key; the symmetric path does not look at them, but the channel's
// security is only made with a valid pair.
std::pair<crypto::Bytes, crypto::SharedPkey> throw_away_identity() {
    // The key is held in a SharedPkey with EVP_PKEY_free as its deleter, and the same pointer is
    // returned with the certificate, so the key lives as long as either holder.
    crypto::SharedPkey key(EVP_RSA_gen(2048), EVP_PKEY_free);
    crypto::X509Ptr certificate(X509_new());
    if (!key || !certificate) throw std::runtime_error("no key");
    // X.509 versions count from zero, so the value 2 makes a version 3 certificate.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
    // Valid from now for 3600 seconds. That is long enough for a benchmark run, since the
    // certificate is made once per process.
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("bench"), -1, -1, 0);
    // Issuer and subject are the same name, and the next line signs with the certificate's own
    // key, so the certificate is self-signed.
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate.get()));
    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0) throw std::runtime_error("no certificate");
    // With a null output, i2d_X509 only returns the DER length, which sizes the buffer. The second
    // call writes the bytes and moves the cursor past them.
    const int length = i2d_X509(certificate.get(), nullptr);
    crypto::Bytes der(static_cast<std::size_t>(length));
    unsigned char* cursor = der.data();
    i2d_X509(certificate.get(), &cursor);
    return {der, key};
}

// Both cores get the same limits and security: one only encodes and the other only decodes.
struct Pair {
    ChannelCore sender;
    ChannelCore receiver;
};

Pair secured_pair(const std::string& policy, MessageSecurityMode mode) {
    // Static, so the 2048-bit RSA generation runs once per process and not once per benchmark.
    static const auto identity = throw_away_identity();
    const auto security = make_channel_security({policy, mode, identity.first, identity.second, identity.first});
    // The two 65536 fields give the 64 KiB chunks, so a 1 MiB body is cut into at least 16 chunks.
    const TransportLimits limits{65536, 65536, 0, 0};
    Pair pair{ChannelCore(limits, security), ChannelCore(limits, security)};
    for (ChannelCore* core : {&pair.sender, &pair.receiver}) {
        // Feeds each core an Acknowledge that carries the shared limits, and reads and drops the
        // event it produces, so neither side is left in the handshake.
        core->feed(encode_acknowledge({0, limits}));
        (void)core->next_event();
    }
    // With no security object, as for policy None, the token is set without keys.
    if (!security) {
        pair.sender.set_security_token(1, 1);
        pair.receiver.set_security_token(1, 1);
        return pair;
    }
    // Two fresh 32-byte nonces give one set of keys, which both sides share.
    const TokenKeys keys = security->derive_keys(crypto::random_bytes(32), crypto::random_bytes(32));
    pair.sender.set_security_token(1, 1, keys);
    // The receiver gets the two key halves swapped, so it checks and decrypts with the keys the
    // sender signs and encrypts with.
    pair.receiver.set_security_token(1, 1, TokenKeys{keys.server, keys.client});
    return pair;
}

// 1u << 20 = 1,048,576 bytes, all of one value.
const std::vector<std::uint8_t> kBody(1u << 20, 0x42);

void send(benchmark::State& state, const std::string& policy, MessageSecurityMode mode) {
    Pair pair = secured_pair(policy, mode);
    for (auto _ : state) {
        const auto wire = pair.sender.encode_message(MessageType::Message, 1, kBody);
        benchmark::DoNotOptimize(wire.data());
    }
    // Counts body bytes, not wire bytes, so padding, headers and signatures do not add to the
    // throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBody.size()));
}

void receive(benchmark::State& state, const std::string& policy, MessageSecurityMode mode) {
    Pair pair = secured_pair(policy, mode);
    // Encoded once before the loop, so only decryption, verification and reassembly are timed.
    const auto wire = pair.sender.encode_message(MessageType::Message, 1, kBody);
    for (auto _ : state) {
        // A receiver that has seen nothing yet, so that the same chunks pass the sequence check each time.
        state.PauseTiming();
        // pair.receiver itself is never fed, so every copy starts from the same untouched state.
        ChannelCore receiver = pair.receiver;
        state.ResumeTiming();
        receiver.feed(wire);
        const auto event = receiver.next_event();
        // A lost or short body marks the run as failed instead of reporting a throughput for work
        // that was not done.
        if (!event || event->body.size() != kBody.size()) state.SkipWithError("message lost");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBody.size()));
}

const std::string kBasic256Sha256 = "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";
const std::string kAes128 = "http://opcfoundation.org/UA/SecurityPolicy#Aes128_Sha256_RsaOaep";

}  // namespace

BENCHMARK_CAPTURE(send, none, std::string(kSecurityPolicyNoneUri), MessageSecurityMode::None);
BENCHMARK_CAPTURE(send, basic256sha256_sign_and_encrypt, kBasic256Sha256, MessageSecurityMode::SignAndEncrypt);
BENCHMARK_CAPTURE(send, aes128_sign_and_encrypt, kAes128, MessageSecurityMode::SignAndEncrypt);
// Sign without encrypt, set against the sign-and-encrypt runs, separates the cost of AES-CBC from
// the cost of HMAC.
BENCHMARK_CAPTURE(send, basic256sha256_sign, kBasic256Sha256, MessageSecurityMode::Sign);
BENCHMARK_CAPTURE(receive, none, std::string(kSecurityPolicyNoneUri), MessageSecurityMode::None);
BENCHMARK_CAPTURE(receive, basic256sha256_sign_and_encrypt, kBasic256Sha256, MessageSecurityMode::SignAndEncrypt);
BENCHMARK_CAPTURE(receive, aes128_sign_and_encrypt, kAes128, MessageSecurityMode::SignAndEncrypt);
BENCHMARK_CAPTURE(receive, basic256sha256_sign, kBasic256Sha256, MessageSecurityMode::Sign);

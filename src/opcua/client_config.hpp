#pragma once

// The settings of an OPC UA client of this stack. A client is only configuration: every discovery call and
// every session opens channels of its own.

#include "opcua/decode_limits.hpp"
#include "opcua/generated/types.hpp"
#include "opcua/host_lookup.hpp"
#include "opcua/tcp_messages.hpp"

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::opcua {

struct ClientConfig {
    std::string application_name = "OPC UA client";
    std::string application_uri = "urn:qm:opcua:client";
    std::string product_uri = "urn:qm:opcua";
    std::string session_name = "session";

    // Retries after a failed secure-channel connect: 0 for one attempt only, -1 for no limit.
    std::int32_t connect_retries = 0;
    // Waits between connect attempts: doubling from the first up to the maximum.
    std::chrono::milliseconds retry_wait_first{250};
    std::chrono::milliseconds retry_wait_max{4000};
    // The first wait when a session that was connected lost its server: a server that restarts is gone for a
    // few seconds, and the default three retries then reach ten seconds after the loss (waits of 2, 4 and 4 s).
    std::chrono::milliseconds reconnect_wait_first{2000};
    // Bounds one connect attempt as a whole: name look-up, TCP connect, Hello/Acknowledge and the first
    // OpenSecureChannel.
    std::chrono::milliseconds connect_attempt_timeout{5000};
    // Every service request, also sent as the request header's timeout hint (see timing.hpp for the margin).
    std::chrono::milliseconds request_timeout{60000};
    std::uint32_t session_timeout_ms = 60000;
    std::uint32_t channel_lifetime_ms = 3'600'000;
    // Keep-alive reads happen at this fraction of the revised session timeout.
    double keep_alive_fraction = 1.0 / 3.0;

    // What the client accepts from a server. The decoder's message size limit follows the transport's.
    TransportLimits transport;
    DecodeLimits decode_limits;

    // Name look-up of server host names; the system's resolver when empty.
    HostResolver host_resolver;

    // The certificate store folder (see pki/certificate_store.hpp); empty: no store.
    std::filesystem::path pki_dir;
    // Create the own application instance certificate in the store when it holds no usable one.
    bool create_own_certificate = false;
    // Trust a server certificate that passes every check but is in neither "trusted/" nor "rejected/", and
    // add it to "trusted/".
    bool trust_unknown_server_certificates = false;
    // Where the certificate store's files are read and written (and the own key made), off the event loop; empty:
    // on the session's own thread.
    asio::any_io_executor blocking_executor;
    // Receives the stack's log lines; empty: they go to std::cerr.
    std::function<void(std::string_view)> log_sink;

    // The client's ApplicationDescription (type Client, no gateway, no discovery profile, no discovery URLs).
    ApplicationDescription description() const;
};

// The problems of a configuration, in a fixed order; empty when it can be used.
std::vector<std::string> check_client_config(const ClientConfig& config);

}  // namespace qm::opcua

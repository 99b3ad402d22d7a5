#pragma once

// Where the store trusted each server certificate on first contact: the endpoint's host and port, as one small
// text file per certificate in the folder "trusted-addresses" of the store, named after the certificate's
// thumbprint. "trusted/" keeps plain DER files, so that a user can still move a certificate there by hand; a
// certificate without a record (placed by hand, or trusted before addresses were recorded) was trusted for no
// address.

#include "opcua/pki/certificate.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm::opcua::pki {

// An endpoint's "host:port" as records keep and compare it: host names are not case-sensitive, so in lower case.
std::string normalized_address(std::string_view host_and_port);

class FirstTrustedAddresses {
public:
    explicit FirstTrustedAddresses(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // The address the certificate was first trusted for; nothing when it has no readable, non-empty record.
    std::optional<std::string> of(const Certificate& certificate) const;
    // Records the address for the certificate (replacing an earlier record), creating the folder when missing.
    // Throws std::system_error.
    void record(const Certificate& certificate, std::string_view address) const;

private:
    std::filesystem::path file_of(const Certificate& certificate) const;

    std::filesystem::path folder_;
};

}  // namespace qm::opcua::pki

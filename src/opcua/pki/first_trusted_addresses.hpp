#pragma once

// The endpoint addresses ("host:port") the store trusted each server certificate for, as one small text file per
// certificate in the folder "trusted-addresses" of the store, named after the certificate's thumbprint: one
// address a line, the first where it was trusted on first contact, then those where the user accepted it later.
// "trusted/" keeps plain DER files, so that a user can still move a certificate there by hand; a certificate
// without a record (placed by hand, or trusted before addresses were recorded) was trusted for no address.

#include "opcua/pki/certificate.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qm::opcua::pki {

// An endpoint's "host:port" as records keep and compare it: host names are not case-sensitive, so in lower case.
std::string normalized_address(std::string_view host_and_port);

class FirstTrustedAddresses {
public:
    explicit FirstTrustedAddresses(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // The addresses the certificate is trusted for, the first where it was first trusted; none when it has no
    // readable record. Blank lines are skipped.
    std::vector<std::string> of(const Certificate& certificate) const;
    // Records the address as the only one of the certificate (replacing an earlier record), creating the folder
    // when missing. Throws std::system_error.
    void record(const Certificate& certificate, std::string_view address) const;
    // Adds the address after those already recorded, unless it is one of them. Throws std::system_error.
    void add(const Certificate& certificate, std::string_view address) const;

private:
    std::filesystem::path file_of(const Certificate& certificate) const;
    void write(const Certificate& certificate, const std::vector<std::string>& addresses) const;

    std::filesystem::path folder_;
};

}  // namespace qm::opcua::pki

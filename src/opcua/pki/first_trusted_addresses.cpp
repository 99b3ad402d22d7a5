#include "opcua/pki/first_trusted_addresses.hpp"

#include "opcua/pki/store_files.hpp"

#include <algorithm>
#include <cctype>

namespace qm::opcua::pki {

std::string normalized_address(std::string_view host_and_port) {
    std::string address(host_and_port);
    std::transform(address.begin(), address.end(), address.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return address;
}

std::filesystem::path FirstTrustedAddresses::file_of(const Certificate& certificate) const {
    return folder_ / (certificate.thumbprint_hex() + ".txt");
}

std::optional<std::string> FirstTrustedAddresses::of(const Certificate& certificate) const {
    const auto bytes = read_whole_file(file_of(certificate));
    if (!bytes) return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (text.empty()) return std::nullopt;
    return normalized_address(text);
}

void FirstTrustedAddresses::record(const Certificate& certificate, std::string_view address) const {
    create_folder(folder_);
    const std::string line = normalized_address(address) + "\n";
    write_file_atomically(file_of(certificate), bytes_of(line), 0644);
}

}  // namespace qm::opcua::pki

/*
 * Keeps, for each certificate, a small text file named by its thumbprint in hex with one
 * lower-case endpoint address per line. `of` reads and trims the lines. `record` replaces the file
 * with a single address. `add` reads the list, appends the address when it is new and rewrites the
 * whole file. Both writers go through `write`, which creates the folder first.
 */
#include "opcua/pki/first_trusted_addresses.hpp"

#include "opcua/pki/store_files.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace qm::opcua::pki {

// Lowers each byte on its own, so "PLC-1:4840" and "plc-1:4840" compare equal.
std::string normalized_address(std::string_view host_and_port) {
    std::string address(host_and_port);
    std::transform(address.begin(), address.end(), address.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return address;
}

std::filesystem::path FirstTrustedAddresses::file_of(const Certificate& certificate) const {
    return folder_ / (certificate.thumbprint_hex() + ".txt");
}

std::vector<std::string> FirstTrustedAddresses::of(const Certificate& certificate) const {
    const auto bytes = read_whole_file(file_of(certificate));
    // No file, or one that cannot be read, yields an empty list, which callers treat as trusted
    // for no address.
    if (!bytes) return {};
    std::vector<std::string> addresses;
    const std::string text(bytes->begin(), bytes->end());
    std::istringstream lines(text);
    const auto is_space = [](unsigned char c) { return std::isspace(c) != 0; };
    for (std::string line; std::getline(lines, line);) {
        const auto first = std::find_if_not(line.begin(), line.end(), is_space);
        // The base of the reverse iterator is one past the last non-space character. A blank line,
        // or one holding only spaces or a trailing '\r', gives first >= last and is skipped.
        const auto last = std::find_if_not(line.rbegin(), line.rend(), is_space).base();
        if (first < last) addresses.push_back(normalized_address(std::string(first, last)));
    }
    return addresses;
}

void FirstTrustedAddresses::record(const Certificate& certificate, std::string_view address) const {
    write(certificate, {normalized_address(address)});
}

void FirstTrustedAddresses::add(const Certificate& certificate, std::string_view address) const {
    std::vector<std::string> addresses = of(certificate);
    const std::string added = normalized_address(address);
    // A duplicate leaves the file untouched, so the first address stays first.
    if (std::find(addresses.begin(), addresses.end(), added) != addresses.end()) return;
    addresses.push_back(added);
    write(certificate, addresses);
}

void FirstTrustedAddresses::write(const Certificate& certificate, const std::vector<std::string>& addresses) const {
    create_folder(folder_);
    std::string text;
    // Every address ends with a newline, so `of` reads the list back line by line.
    for (const std::string& address : addresses) text += address + "\n";
    write_file_atomically(file_of(certificate), bytes_of(text), 0644);
}

}  // namespace qm::opcua::pki

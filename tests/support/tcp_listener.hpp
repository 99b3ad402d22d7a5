#pragma once
// A TCP listener on one IPv4 address for tests, closed when it goes out of scope. Port 0 picks a free port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace qm::testing {

class TcpListener {
public:
    TcpListener(const std::string& address, std::uint16_t port, int backlog = 16)
        : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in endpoint{};
        endpoint.sin_family = AF_INET;
        endpoint.sin_port = htons(port);
        listening_ = ::inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr) == 1 &&
                     ::bind(socket_, reinterpret_cast<sockaddr*>(&endpoint), sizeof endpoint) == 0 &&
                     ::listen(socket_, backlog) == 0;
        socklen_t length = sizeof endpoint;
        if (listening_ && ::getsockname(socket_, reinterpret_cast<sockaddr*>(&endpoint), &length) == 0) {
            port_ = ntohs(endpoint.sin_port);
        }
    }
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;
    ~TcpListener() { ::close(socket_); }

    bool listening() const { return listening_; }
    std::uint16_t port() const { return port_; }
    // Takes one waiting connection off the queue; the caller closes it.
    int accept_one() { return ::accept(socket_, nullptr, nullptr); }

private:
    int socket_;
    bool listening_ = false;
    std::uint16_t port_ = 0;
};

}  // namespace qm::testing

#pragma once
// What a test can see of TCP traffic on 127.0.0.1 without a proxy: the client ports of every connection to a
// server port that the kernel still lists (open, closing or in TIME_WAIT, on either side), and a port that
// nothing listens on.
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace qm::testing {

// A port on 127.0.0.1 that nothing listens on (taken, then released at once).
inline unsigned short closed_port() {
    asio::io_context context;
    const asio::ip::tcp::acceptor probe(context, {asio::ip::make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
}

struct TcpSockets {
    std::set<unsigned> far_ports;  // of every socket with the server port at one end
    int open_to_server = 0;        // client sockets to the server port in state ESTABLISHED
};

// The IPv4 sockets of this network namespace that have `server_port` at one end. A new connection adds a far
// port that stays listed for a minute after it closed (TIME_WAIT).
inline TcpSockets sockets_of(unsigned server_port) {
    TcpSockets sockets;
    std::ifstream table("/proc/self/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot;
        std::string local;
        std::string remote;
        std::string state;
        fields >> slot >> local >> remote >> state;
        const unsigned local_port = std::stoul(local.substr(local.find(':') + 1), nullptr, 16);
        const unsigned remote_port = std::stoul(remote.substr(remote.find(':') + 1), nullptr, 16);
        if (remote_port == 0) continue;  // a listening socket
        if (local_port == server_port) sockets.far_ports.insert(remote_port);
        if (remote_port == server_port) {
            sockets.far_ports.insert(local_port);
            if (state == "01") ++sockets.open_to_server;
        }
    }
    return sockets;
}

}  // namespace qm::testing

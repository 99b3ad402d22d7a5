#pragma once
// A private network for scans: moves the calling process into a network namespace of its own and gives it
// loopback plus a quiet /24 network. The own addresses sit on one end of a veth pair whose other end has none,
// so connection attempts to every other host of that network go unanswered until they time out. Nothing leaves
// the namespace, and it goes away, with all in it, when the process ends. Needs root and the `ip` command; the
// process must not have started a thread yet (a namespace switch applies to the calling thread only).
#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qm::testing {

inline constexpr const char* kPrivateNetworkDevice = "qmscan0";

// Empty when the command succeeded, else a text naming it.
inline std::string run_ip_command(const std::string& arguments) {
    const std::string command = "ip " + arguments + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return "'ip " + arguments + "' failed";
    return {};
}

// Each own address is given as "a.b.c.d"; all of them must lie in one /24. Empty when the namespace is ready
// (without a default route yet), else why it is not.
inline std::string enter_private_network(const std::vector<std::string>& own_addresses) {
    if (::unshare(CLONE_NEWNET) != 0) return std::string("cannot create a network namespace: ") + std::strerror(errno);
    std::vector<std::string> steps = {
        "link set lo up",
        std::string("link add ") + kPrivateNetworkDevice + " type veth peer name qmscan1",
        std::string("link set ") + kPrivateNetworkDevice + " up",
        "link set qmscan1 up",
    };
    for (const auto& address : own_addresses) {
        steps.push_back("addr add " + address + "/24 dev " + kPrivateNetworkDevice);
    }
    for (const auto& step : steps) {
        if (std::string failure = run_ip_command(step); !failure.empty()) return failure;
    }
    return {};
}

// The route to the internet that the local address is looked up by; the gateway never answers.
inline std::string add_default_route(const std::string& gateway) {
    return run_ip_command("route add default via " + gateway + " dev " + kPrivateNetworkDevice);
}

}  // namespace qm::testing

/*
 * Tests the network scan, which probes hosts .1 through .254 of the /24 around an IPv4 address and
 * returns the hosts that accept, sorted as text. Each host is probed once, with at most 64 probes
 * in flight per scan and 256 across the process. run_scan starts scan_network_hosts on the shared
 * TaskRuntime and blocks on a future. FakeNetwork and HeldNetwork supply HostProbe callables that
 * record, under a mutex, probe counts, overlap and the deadline each probe got. The last test
 * scans 127.0.0.x with the real tcp_connects_before against local listeners.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "commands/discovery/network_scan.hpp"
#include "commands/discovery/tcp_probe.hpp"
#include "state/task_runtime.hpp"
#include "support/eventually.hpp"
#include "support/tcp_listener.hpp"

namespace qm::commands {
namespace {

using namespace std::chrono_literals;
using asio::ip::make_address_v4;
using testing::TcpListener;

// Runs one scan on the worker pool and waits (bounded) for its answer.
std::vector<std::string> run_scan(const std::string& address, std::uint16_t port, HostProbe probe) {
    // The scan runs on the runtime's executor while this thread blocks. With use_future, an
    // exception thrown by the scan is rethrown from get().
    auto done = asio::co_spawn(state::TaskRuntime::instance().executor(),
                               scan_network_hosts(make_address_v4(address), port, std::move(probe)), asio::use_future);
    // The wait is bounded, so a hung scan fails this test with an exception instead of stalling
    // the suite.
    if (done.wait_for(30s) != std::future_status::ready) throw std::runtime_error("the scan never finished");
    return done.get();
}

TEST(NetworkScan, ProbesHostsOneTo254OfTheSlash24AroundTheAddress) {
    struct Case {
        std::string address;
        std::string first;
        std::string last;
    };
    const Case cases[] = {
        {"192.168.1.7", "192.168.1.1", "192.168.1.254"},
        {"172.16.5.9", "172.16.5.1", "172.16.5.254"},  // inside a /16: only its own /24
        {"10.0.0.0", "10.0.0.1", "10.0.0.254"},
        {"10.20.30.255", "10.20.30.1", "10.20.30.254"},
    };
    for (const auto& [address, first, last] : cases) {
        const std::vector<asio::ip::address_v4> hosts = host_addresses_of_network(make_address_v4(address));
        ASSERT_EQ(hosts.size(), 254u) << address;
        EXPECT_EQ(hosts.front().to_string(), first) << address;
        EXPECT_EQ(hosts.back().to_string(), last) << address;
        // address_v4 orders numerically, unlike the text order the scan returns.
        EXPECT_TRUE(std::ranges::is_sorted(hosts)) << address;
    }
}

// A stand-in for the network: every probe holds its slot for a while; some hosts accept, one probe throws.
class FakeNetwork {
public:
    // The lambda captures this, so the FakeNetwork must outlive the scan. The static coroutine
    // takes the pointer as a parameter, which copies it into the coroutine frame instead of
    // reading it through a lambda capture that may be gone on resumption.
    HostProbe probe() {
        return [this](asio::ip::address_v4 address, std::uint16_t port,
                      std::chrono::steady_clock::time_point deadline) -> asio::awaitable<bool> {
            return attempt(this, address, port, deadline);
        };
    }

    std::mutex mutex;
    int in_flight = 0;
    int most_in_flight = 0;
    std::map<std::string, int> attempts;  // address text -> number of probes
    std::set<std::uint16_t> ports;
    // shortest_time_given starts at an hour so the first probe sets the minimum, and
    // longest_time_given starts at zero.
    std::chrono::steady_clock::duration shortest_time_given = std::chrono::hours(1);
    std::chrono::steady_clock::duration longest_time_given{};

private:
    static asio::awaitable<bool> attempt(FakeNetwork* network, asio::ip::address_v4 address, std::uint16_t port,
                                         std::chrono::steady_clock::time_point deadline) {
        const std::string text = address.to_string();
        {
            const std::lock_guard lock(network->mutex);
            // Measured when the probe starts: how much of the probe timeout is still left once the
            // scan has let this probe run.
            const auto time_given = deadline - std::chrono::steady_clock::now();
            network->shortest_time_given = std::min(network->shortest_time_given, time_given);
            network->longest_time_given = std::max(network->longest_time_given, time_given);
            ++network->attempts[text];
            network->ports.insert(port);
            // in_flight is raised before the hold and lowered after it, so most_in_flight is the
            // peak overlap of the 60 ms holds.
            network->most_in_flight = std::max(network->most_in_flight, ++network->in_flight);
        }
        // The 60 ms hold makes probes overlap enough to reach the cap: 254 hosts run as waves of
        // up to 64.
        asio::steady_timer hold(co_await asio::this_coro::executor, 60ms);
        co_await hold.async_wait(asio::use_awaitable);
        {
            const std::lock_guard lock(network->mutex);
            --network->in_flight;
        }
        // This throw comes after in_flight is lowered, so the count stays balanced. The scan must
        // treat the host as not found and go on.
        if (text == "192.168.1.3") throw std::runtime_error("probe failed");
        co_return text == "192.168.1.2" || text == "192.168.1.10" || text == "192.168.1.7" || text == "192.168.1.100";
    }
};

TEST(NetworkScan, AtMost64ProbesInFlightEachHostOnceResultSortedAsText) {
    FakeNetwork network;
    const std::vector<std::string> found = run_scan("192.168.1.7", 4840, network.probe());

    // Sorted as strings: .10 and .100 come before .2 because '1' < '2'.
    EXPECT_EQ(found, (std::vector<std::string>{"192.168.1.10", "192.168.1.100", "192.168.1.2", "192.168.1.7"}));
    const std::lock_guard lock(network.mutex);
    // 254 held probes exceed the cap, so a peak below 64 means slots went unused, and one above 64
    // means the cap was broken.
    EXPECT_EQ(network.most_in_flight, 64) << "the cap must hold and be used";
    EXPECT_EQ(network.in_flight, 0);
    ASSERT_EQ(network.attempts.size(), 254u);
    for (int host = 1; host <= 254; ++host) {
        EXPECT_EQ(network.attempts["192.168.1." + std::to_string(host)], 1) << host;
    }
    EXPECT_EQ(network.ports, (std::set<std::uint16_t>{4840}));
    // Every probe gets its 400 ms from the moment its permit is granted, including those of later waves.
    EXPECT_LE(network.longest_time_given, kScanProbeTimeout);
    // Later waves start about 60 ms after the first. A deadline fixed before waiting for a slot
    // would leave them about 340 ms, below this 350 ms bound.
    EXPECT_GT(network.shortest_time_given, kScanProbeTimeout - 50ms);
}

// A stand-in for the network whose probes all hold their slot until the test lets them go, counting the probes in
// flight in the whole process and per scanned /24.
class HeldNetwork {
public:
    // This probe ignores the port and the deadline. Every attempt waits until let_go.
    HostProbe probe() {
        return [this](asio::ip::address_v4 address, std::uint16_t, std::chrono::steady_clock::time_point) {
            return attempt(this, address);
        };
    }
    void let_go() { held = false; }

    int in_flight() {
        const std::lock_guard lock(mutex);
        return in_flight_;
    }
    int most_in_flight() {
        const std::lock_guard lock(mutex);
        return most_in_flight_;
    }
    std::map<std::string, int> most_in_flight_per_network() {
        const std::lock_guard lock(mutex);
        return most_per_network_;
    }

private:
    static std::string network_of(asio::ip::address_v4 address) {
        const std::string text = address.to_string();
        return text.substr(0, text.rfind('.'));
    }

    static asio::awaitable<bool> attempt(HeldNetwork* network, asio::ip::address_v4 address) {
        const std::string of = network_of(address);
        {
            const std::lock_guard lock(network->mutex);
            network->most_in_flight_ = std::max(network->most_in_flight_, ++network->in_flight_);
            int& most = network->most_per_network_[of];
            most = std::max(most, ++network->per_network_[of]);
        }
        // Polls the atomic flag every 2 ms. The test thread clears the flag, and held probes
        // notice within one poll.
        asio::steady_timer hold(co_await asio::this_coro::executor);
        while (network->held) {
            hold.expires_after(2ms);
            co_await hold.async_wait(asio::use_awaitable);
        }
        const std::lock_guard lock(network->mutex);
        --network->in_flight_;
        --network->per_network_[of];
        // Every probe answers false, so each scan's result must be empty.
        co_return false;
    }

    std::atomic<bool> held{true};
    std::mutex mutex;
    int in_flight_ = 0;
    int most_in_flight_ = 0;
    std::map<std::string, int> per_network_;
    std::map<std::string, int> most_per_network_;
};

// Scans that run at once each have their own 64 probes in flight, up to 256 in the process together.
TEST(NetworkScan, ScansAtOnceEachHave64ProbesInFlightUpTo256Together) {
    struct Case {
        int scans;
        int in_flight;  // together, once every probe that may start has started
    };
    // With 2 scans, each fills its own 64 slots (128). With 5 scans, the process-wide 256 binds
    // first, so not every scan reaches 64.
    for (const Case& c : {Case{2, 128}, Case{5, 256}}) {
        SCOPED_TRACE(std::to_string(c.scans) + " scans");
        HeldNetwork network;
        std::vector<std::future<std::vector<std::string>>> scans;
        for (int scan = 0; scan < c.scans; ++scan) {
            // Each scan covers its own /24 (10.0.0.x, 10.0.1.x, ...), so the per-network counts
            // tell the scans apart.
            const std::string address = "10.0." + std::to_string(scan) + ".5";
            // Each scan gets its own thread because run_scan blocks. network is declared before
            // scans, so it outlives the futures.
            scans.push_back(std::async(std::launch::async,
                                       [&network, address] { return run_scan(address, 4840, network.probe()); }));
        }
        // Waits up to 10 s for the expected total and reports the last count if it is never
        // reached.
        const bool filled = testing::eventually([&] { return network.in_flight() == c.in_flight; },
                                                [&] { return network.in_flight(); }, 10s);
        EXPECT_TRUE(filled);
        // Let further probes try to start while the held ones stay; none may.
        std::this_thread::sleep_for(100ms);
        network.let_go();
        for (auto& scan : scans) EXPECT_TRUE(scan.get().empty());

        // The peak equals the target, which shows no probe started beyond the cap during the 100
        // ms pause.
        EXPECT_EQ(network.most_in_flight(), c.in_flight);
        EXPECT_EQ(network.in_flight(), 0);
        const std::map<std::string, int> per_network = network.most_in_flight_per_network();
        ASSERT_EQ(per_network.size(), static_cast<std::size_t>(c.scans));
        for (const auto& [scanned, most] : per_network) {
            EXPECT_LE(most, 64) << scanned;
            // Only when the process cap does not bind (2 scans) must every scan reach its own 64.
            if (c.in_flight == 64 * c.scans) {
                EXPECT_EQ(most, 64) << scanned;
            }
        }
    }
}

// A blocking client connection, closed when it goes out of scope.
class Client {
public:
    // Connects synchronously in the constructor. A failure is recorded in connected_, not thrown.
    Client(const std::string& address, std::uint16_t port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in endpoint{};
        endpoint.sin_family = AF_INET;
        endpoint.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &endpoint.sin_addr);
        connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&endpoint), sizeof endpoint) == 0;
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    // The socket is closed whether or not connect succeeded.
    ~Client() { ::close(socket_); }
    bool connected() const { return connected_; }

private:
    int socket_;
    bool connected_ = false;
};

// Linux routes all of 127.0.0.0/8 to loopback, so the /24 127.0.0.x is scanned for real without leaving the
// machine: .2 and .10 listen, .3 has its accept queue full and answers only after 500 ms, the rest refuse.
TEST(NetworkScan, LoopbackSlash24FindsTheListenersAndDropsALateAnswer) {
    // Port 0 lets the system pick a free port. The other listeners bind that same port on other
    // loopback addresses, so one scan port reaches all three.
    const TcpListener first("127.0.0.2", 0, 16);
    ASSERT_TRUE(first.listening());
    const std::uint16_t port = first.port();
    const TcpListener second("127.0.0.10", port, 16);
    TcpListener late("127.0.0.3", port, 0);
    ASSERT_TRUE(second.listening() && late.listening()) << "port " << port << " is taken on 127.0.0.x";
    // With a backlog of 0 one waiting connection fills the queue: further handshakes get no answer.
    std::vector<int> accepted;
    // This connection takes the only queue slot, so the scan's handshake to .3 stalls.
    const Client filler("127.0.0.3", port);
    ASSERT_TRUE(filler.connected());
    // 500 ms is longer than the 400 ms probe timeout. Accepting then frees the queue after the
    // scan has already given up on .3. The accepted socket is kept so it can be closed.
    std::jthread drain([&late, &accepted] {
        std::this_thread::sleep_for(500ms);
        accepted.push_back(late.accept_one());
    });

    const std::vector<std::string> found = run_scan("127.0.0.1", port, tcp_connects_before);
    // Joined before the loop reads accepted, so the thread is done writing to it.
    drain.join();
    for (const int socket : accepted) ::close(socket);

    EXPECT_EQ(found, (std::vector<std::string>{"127.0.0.10", "127.0.0.2"}));
}

}  // namespace
}  // namespace qm::commands

#include "commands/discovery/network_scan.hpp"

#include <algorithm>
#include <asio/bind_executor.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/channel.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "state/task_runtime.hpp"

namespace qm::commands {
namespace {

constexpr std::uint32_t kFirstHost = 1;
constexpr std::uint32_t kLastHost = 254;

using ScanStrand = asio::strand<asio::any_io_executor>;
// A counting semaphore: each buffered message is a permit in use; a send waits while all are taken.
using Permits = asio::experimental::channel<void()>;
// The task set: each finished probe leaves its result here, in finishing order.
using FinishedProbes = asio::experimental::channel<void(asio::error_code, std::optional<std::string>)>;

constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

// The probe permits of the whole process: however many scans run at once, together they hold at most
// kProcessProbesInFlight sockets. Every probe of every scan runs on this one strand, which alone uses the
// permits, the process's and each scan's own; the probes' network waits still run side by side.
struct ProcessProbePermits {
    ScanStrand strand = asio::make_strand(state::TaskRuntime::instance().executor());
    Permits permits{strand, kProcessProbesInFlight};
};

ProcessProbePermits& process_probe_permits() {
    static ProcessProbePermits shared;
    return shared;
}

// What the probes of one scan share: the probe, the scan's own permits (used on the process's probe strand), and
// the set its finished probes report to, used on the scan's strand. Owned jointly, so that no probe outlives what
// it touches.
struct Scan {
    Scan(const ScanStrand& strand, HostProbe probe, std::size_t probe_count)
        : strand(strand),
          probe(std::move(probe)),
          permits(process_probe_permits().strand, kScanProbesInFlight),
          finished(strand, probe_count) {}

    ScanStrand strand;
    HostProbe probe;
    Permits permits;
    FinishedProbes finished;
};

// Gives the permit back when the probe ends, however it ends.
class PermitInUse {
public:
    explicit PermitInUse(Permits& permits) : permits_(permits) {}
    PermitInUse(const PermitInUse&) = delete;
    PermitInUse& operator=(const PermitInUse&) = delete;
    ~PermitInUse() {
        permits_.try_receive([](auto&&...) {});
    }

private:
    Permits& permits_;
};

// Runs on the strand of the process's permits. The scan's permit is taken first, then the process's: a probe
// waiting for the process holds only its own scan back.
asio::awaitable<std::optional<std::string>> probe_host(std::shared_ptr<Scan> scan, asio::ip::address_v4 address,
                                                       std::uint16_t port) {
    const auto [no_scan_permit] = co_await scan->permits.async_send(kAsTuple);
    if (no_scan_permit) co_return std::nullopt;
    const PermitInUse scan_permit(scan->permits);
    Permits& process_permits = process_probe_permits().permits;
    const auto [no_process_permit] = co_await process_permits.async_send(kAsTuple);
    if (no_process_permit) co_return std::nullopt;
    const PermitInUse process_permit(process_permits);
    // The time-out runs from the moment the permits are granted, not from the start of the scan.
    const auto deadline = std::chrono::steady_clock::now() + kScanProbeTimeout;
    const bool accepted = co_await scan->probe(address, port, deadline);
    if (!accepted) co_return std::nullopt;
    co_return address.to_string();
}

asio::awaitable<std::vector<std::string>> run_scan(std::shared_ptr<Scan> scan, std::vector<asio::ip::address_v4> hosts,
                                                   std::uint16_t port) {
    for (const auto& host : hosts) {
        asio::co_spawn(
            process_probe_permits().strand, probe_host(scan, host, port),
            asio::bind_executor(scan->strand, [scan](std::exception_ptr failure, std::optional<std::string> found) {
                if (failure) found.reset();
                scan->finished.try_send(asio::error_code{}, std::move(found));
            }));
    }
    std::vector<std::string> accepted;
    for (std::size_t collected = 0; collected < hosts.size(); ++collected) {
        auto [error, found] = co_await scan->finished.async_receive(kAsTuple);
        if (!error && found) accepted.push_back(std::move(*found));
    }
    // Byte-wise text order, as the page shows it: "192.168.1.10" before "192.168.1.2".
    std::ranges::sort(accepted);
    co_return accepted;
}

}  // namespace

std::vector<asio::ip::address_v4> host_addresses_of_network(asio::ip::address_v4 address) {
    const std::uint32_t network = address.to_uint() & 0xFFFFFF00u;
    std::vector<asio::ip::address_v4> hosts;
    hosts.reserve(kLastHost - kFirstHost + 1);
    for (std::uint32_t host = kFirstHost; host <= kLastHost; ++host) hosts.emplace_back(network | host);
    return hosts;
}

asio::awaitable<std::vector<std::string>> scan_network_hosts(asio::ip::address_v4 address, std::uint16_t port,
                                                             HostProbe probe) {
    const ScanStrand strand = asio::make_strand(co_await asio::this_coro::executor);
    std::vector<asio::ip::address_v4> hosts = host_addresses_of_network(address);
    auto scan = std::make_shared<Scan>(strand, std::move(probe), hosts.size());
    std::vector<std::string> accepted =
        co_await asio::co_spawn(strand, run_scan(std::move(scan), std::move(hosts), port), asio::use_awaitable);
    co_return accepted;
}

}  // namespace qm::commands

// Wall time of one scan of a /24 network. Quiet: the namespace's own address is the only host that exists, so
// 253 probes wait out their 400 ms, 64 at a time (the limit is four such waves, about 1.6 s). Refusing: the
// loopback /24, where every host refuses at once.
#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <cstdio>
#include <string>

#include "commands/discovery/network_scan.hpp"
#include "commands/discovery/scan_network.hpp"
#include "commands/discovery/tcp_probe.hpp"
#include "state/task_runtime.hpp"
#include "support/private_network.hpp"

namespace {

using namespace qm;

void quiet_network_through_the_command(benchmark::State& state) {
    commands::CommandContext context;
    const commands::ScanNetworkArguments arguments{4840};
    for (auto _ : state) {
        auto done = asio::co_spawn(state::TaskRuntime::instance().executor(),
                                   commands::scan_network(context, arguments), asio::use_future);
        const Json reply = done.get();
        if (!reply.is_array() || !reply.empty()) state.SkipWithError("the quiet network answered");
    }
}
BENCHMARK(quiet_network_through_the_command)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void refusing_loopback_network(benchmark::State& state) {
    for (auto _ : state) {
        auto done = asio::co_spawn(
            state::TaskRuntime::instance().executor(),
            commands::scan_network_hosts(asio::ip::make_address_v4("127.0.0.1"), 9, commands::tcp_connects_before),
            asio::use_future);
        benchmark::DoNotOptimize(done.get());
    }
}
BENCHMARK(refusing_loopback_network)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    // Before any thread exists: the namespace is entered by the calling thread only.
    std::string failure = qm::testing::enter_private_network({"10.77.5.7"});
    if (failure.empty()) failure = qm::testing::add_default_route("10.77.5.1");
    if (!failure.empty()) {
        std::fprintf(stderr, "no private network namespace (%s); nothing is scanned outside one\n", failure.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

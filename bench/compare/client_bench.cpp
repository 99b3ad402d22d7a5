// Our client doing the side-by-side benchmark work against one OPC UA server (None, anonymous), the same work
// as client_bench.mjs does with node-opcua's client:
//   connect   GetEndpoints, session preparation (a second GetEndpoints), TCP connect, secure channel,
//             CreateSession + ActivateSession
//   browse    the 5,000 children of ns=2;s=Big, 256 references per request (Browse + BrowseNext), ResultMask 63
//   read      one Read of the Value of ns=2;s=Big.0000 .. Big.0999
// Prints one JSON line in the same form: per step the median wall time and the median CPU time of this process
// (getrusage, all threads), and the peak RSS.
//
//   qm_bench_client --endpoint opc.tcp://127.0.0.1:N [--repetitions 10] [--warmup 3] [--threads 2]
// --threads: the worker threads running the io_context (the app runs a pool).

#include "opcua/discovery.hpp"
#include "opcua/endpoint_choice.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/services.hpp"
#include "state/task_handle.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace qm::opcua;

namespace {

constexpr int kBigChildren = 5000;
constexpr int kReadCount = 1000;

double cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Samples {
    std::vector<double> wall_ms, cpu_ms;
};

template <class Work>
auto timed(std::map<std::string, Samples>* samples, const std::string& name, Work&& work) {
    const double cpu_before = cpu_ms();
    const auto wall_before = std::chrono::steady_clock::now();
    auto result = work();
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_before).count();
    const double cpu = cpu_ms() - cpu_before;
    if (samples) {
        (*samples)[name].wall_ms.push_back(wall);
        (*samples)[name].cpu_ms.push_back(cpu);
    }
    return result;
}

std::string big_child(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "Big.%04d", i);
    return text;
}

ClientConfig bench_config() {
    ClientConfig config;
    config.application_name = "QuillMardenCompare";
    config.application_uri = "urn:quillmarden:compare-client";
    config.product_uri = "urn:quillmarden:product";
    config.connect_retries = 0;
    config.request_timeout = std::chrono::seconds(60);
    config.session_timeout_ms = 60000;
    return config;
}

void run_once(asio::io_context& context, const std::string& endpoint_url, std::map<std::string, Samples>* samples) {
    const ClientConfig config = bench_config();
    const auto run = [&](auto task) { return asio::co_spawn(context, std::move(task), asio::use_future).get(); };

    struct Opened {
        std::shared_ptr<Session> session;
        qm::state::TaskHandle loop;
    };
    Opened opened = timed(samples, "connect", [&] {
        PreparedSession prepared = run([&]() -> asio::awaitable<PreparedSession> {
            auto endpoints = co_await get_endpoints(config, endpoint_url);
            const auto choice = choose_endpoint(endpoints, {endpoint_url, std::string(kSecurityPolicyNoneUri), {}});
            co_return co_await prepare_session(config, endpoints.at(*choice.index), UserIdentity::anonymous());
        }());
        qm::state::TaskHandle loop =
            qm::state::TaskHandle::spawn(context.get_executor(), std::move(prepared.event_loop));
        if (!run(prepared.session->wait_connected())) throw std::runtime_error("connect failed");
        return Opened{prepared.session, loop};
    });
    const Session& session = *opened.session;

    timed(samples, "browse", [&] {
        BrowseAllOptions options;
        options.result_mask = 63;
        const auto references = run(browse_all(session, NodeId(2, "Big"), options));
        if (references.size() != std::size_t(kBigChildren)) throw std::runtime_error("browse found too few children");
        return 0;
    });

    ReadRequest request;
    request.timestamps_to_return = TimestampsToReturn::Both;
    for (int i = 0; i < kReadCount; ++i)
        request.nodes_to_read.push_back(ReadValueId{NodeId(2, big_child(i)), 13, {}, {}});
    timed(samples, "read", [&] {
        const ReadResponse response = run(read(session, request));
        const auto good = std::count_if(response.results.begin(), response.results.end(),
                                        [](const DataValue& v) { return !v.status || v.status->is_good(); });
        if (good != kReadCount) throw std::runtime_error("read: not every value good");
        return 0;
    });

    run(session.disconnect());
}

}  // namespace

int main(int argc, char** argv) {
    std::string endpoint_url;
    int repetitions = 10, warmup = 3, threads_count = 2;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "missing value after %s\n", argv[i]);
            return 2;
        }
        if (argument == "--endpoint")
            endpoint_url = argv[++i];
        else if (argument == "--repetitions")
            repetitions = std::stoi(argv[++i]);
        else if (argument == "--warmup")
            warmup = std::stoi(argv[++i]);
        else if (argument == "--threads")
            threads_count = std::stoi(argv[++i]);
        else {
            std::fprintf(stderr, "unknown argument '%s'\n", argv[i]);
            return 2;
        }
    }
    if (endpoint_url.empty() || repetitions < 1 || warmup < 0) {
        std::fprintf(stderr, "usage: qm_bench_client --endpoint opc.tcp://HOST:PORT [--repetitions N] [--warmup N]\n");
        return 2;
    }

    asio::io_context context;
    auto work = asio::make_work_guard(context);
    std::vector<std::thread> threads;
    for (int i = 0; i < threads_count; ++i) threads.emplace_back([&] { context.run(); });
    int exit_code = 0;
    try {
        for (int i = 0; i < warmup; ++i) run_once(context, endpoint_url, nullptr);
        std::map<std::string, Samples> samples;
        for (int i = 0; i < repetitions; ++i) run_once(context, endpoint_url, &samples);

        nlohmann::ordered_json steps = nlohmann::ordered_json::object();
        for (const char* name : {"connect", "browse", "read"}) {
            const Samples& s = samples[name];
            steps[name] = {{"medianWallMs", median(s.wall_ms)},
                           {"medianCpuMs", median(s.cpu_ms)},
                           {"wallMs", s.wall_ms},
                           {"cpuMs", s.cpu_ms}};
        }
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        nlohmann::ordered_json result = {
            {"client", "quillmarden"},
            {"threads", threads_count},
            {"endpointUrl", endpoint_url},
            {"repetitions", repetitions},
            {"warmup", warmup},
            {"work", {{"browseChildren", kBigChildren}, {"referencesPerRequest", 256}, {"readValues", kReadCount}}},
            {"steps", steps},
            {"peakRssKiB", usage.ru_maxrss}};
        std::cout << result.dump() << std::endl;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "client_bench: %s\n", error.what());
        exit_code = 1;
    }
    work.reset();
    context.stop();
    for (auto& t : threads) t.join();
    return exit_code;
}

// Our client doing the side-by-side benchmark work against one OPC UA server, anonymous, on the endpoint with the
// given security policy and mode; the same work as client_bench.mjs does with node-opcua's client:
//   connect   GetEndpoints, session preparation (a second GetEndpoints), TCP connect, secure channel,
//             CreateSession + ActivateSession
//   browse    the 5,000 children of ns=2;s=Big, 256 references per request (Browse + BrowseNext), ResultMask 63
//   read      one Read of the Value of ns=2;s=Big.0000 .. Big.0999
// Prints one JSON line in the same form: per step the median wall time, CPU time (getrusage, all threads) and
// peak RSS of this process, and its peak RSS over the whole run. When the client refuses the security policy
// (BadSecurityPolicyRejected) it prints a line naming the refusal instead and exits with status 3.
//
//   qm_bench_client --endpoint opc.tcp://127.0.0.1:N [--repetitions 10] [--warmup 3] [--threads 2]
//       [--security-policy None|Basic256Sha256|Aes128_Sha256_RsaOaep|Aes256_Sha256_RsaPss]
//       [--security-mode None|Sign|SignAndEncrypt] [--connect-only]
// --threads: the worker threads running the io_context (the app runs a pool). The client's certificate store is
// a temporary folder, removed at the end, also on SIGINT, SIGTERM and SIGHUP; the first warm-up run creates the
// certificate, so a secured endpoint needs at least one.

#include "peak_memory.hpp"
#include "temporary_folder.hpp"

#include "opcua/discovery.hpp"
#include "opcua/endpoint_choice.hpp"
#include "opcua/generated/status_codes.hpp"
#include "opcua/security_policy.hpp"
#include "opcua/services.hpp"
#include "state/task_handle.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace qm::opcua;
using qm::bench::PeakMemory;
using qm::bench::TemporaryFolder;

namespace {

// The browse step throws unless exactly this many references come back, so a partial browse cannot
// pass as a fast one.
constexpr int kBigChildren = 5000;
constexpr int kReadCount = 1000;
// Kept apart from 1 (other failures) and 2 (unusable arguments), so a caller can tell a refused
// policy from an error.
constexpr int kExitNotSupported = 3;
// Only these names pass parse_options. normalize_security_policy later turns the chosen one into a
// URI.
constexpr std::array<std::string_view, 4> kSecurityPolicies = {"None", "Basic256Sha256", "Aes128_Sha256_RsaOaep",
                                                               "Aes256_Sha256_RsaPss"};

// Defaults match the usage text. security_mode is set only after the mode text has been checked.
struct Options {
    std::string endpoint_url;
    int repetitions = 10;
    int warmup = 3;
    int threads = 2;
    std::string security_policy = "None";
    MessageSecurityMode security_mode = MessageSecurityMode::None;
    bool connect_only = false;
};

// User plus system time of the whole process across all threads. For example, 1 s and 250,000 µs
// gives 1,250 ms.
double cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Takes the vector by value, so sorting leaves the caller's samples in run order. An even count
// averages the two middle values: {4, 1, 3, 2} sorts to 1, 2, 3, 4 and gives 2.5.
template <class Value>
double median(std::vector<Value> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// Holds one entry per measured repetition, in run order, for each of the three figures.
struct Samples {
    std::vector<double> wall_ms, cpu_ms;
    std::vector<long> peak_rss_kib;
};

struct Measurement {
    std::map<std::string, Samples>* samples;  // nullptr in warm-up runs
    // The same PeakMemory serves warm-up and measured runs, so the whole-run peak includes the
    // warm-ups.
    PeakMemory& peak_memory;
};

// The memory reset comes before the clocks start and the memory read after they stop, so neither
// /proc access is counted in the times. The work's result is returned, which lets connect hand its
// session back out.
template <class Work>
auto timed(Measurement& measurement, const std::string& name, Work&& work) {
    measurement.peak_memory.start_step();
    const double cpu_before = cpu_ms();
    const auto wall_before = std::chrono::steady_clock::now();
    auto result = work();
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_before).count();
    const double cpu = cpu_ms() - cpu_before;
    const long peak_rss_kib = measurement.peak_memory.step_peak_kib();
    if (measurement.samples) {
        // operator[] creates the name's Samples the first time that step is recorded.
        Samples& samples = (*measurement.samples)[name];
        samples.wall_ms.push_back(wall);
        samples.cpu_ms.push_back(cpu);
        samples.peak_rss_kib.push_back(peak_rss_kib);
    }
    return result;
}

// Zero-pads to four digits: 7 gives "Big.0007" and 999 gives "Big.0999". The 16-byte buffer has
// room for any four-digit index.
std::string big_child(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "Big.%04d", i);
    return text;
}

// With no retries, a failed connect shows up at once. Unknown server certificates are accepted,
// and the client makes its own certificate in pki_dir.
ClientConfig bench_config(const std::filesystem::path& pki_dir) {
    ClientConfig config;
    config.application_name = "QuillMardenCompare";
    config.application_uri = "urn:quillmarden:compare-client";
    config.product_uri = "urn:quillmarden:product";
    config.connect_retries = 0;
    config.request_timeout = std::chrono::seconds(60);
    config.session_timeout_ms = 60000;
    config.pki_dir = pki_dir;
    config.create_own_certificate = true;
    config.trust_unknown_server_certificates = true;
    return config;
}

// The advertised endpoint with exactly the asked policy and mode.
EndpointDescription choose_secured_endpoint(const std::vector<EndpointDescription>& endpoints, const Options& options) {
    // choose_endpoint can return an endpoint that is not an exact match, so the check below
    // rejects anything whose policy or mode differs from what was asked.
    const std::string policy_uri = normalize_security_policy(options.security_policy);
    const auto choice = choose_endpoint(endpoints, {options.endpoint_url, policy_uri, options.security_mode});
    if (!choice.index) throw std::runtime_error(choice.error);
    const EndpointDescription& endpoint = endpoints.at(*choice.index);
    if (string_text(endpoint.security_policy_uri) != policy_uri || endpoint.security_mode != options.security_mode)
        throw std::runtime_error("the server advertises no endpoint with " + options.security_policy + " " +
                                 security_mode_text(options.security_mode));
    return endpoint;
}

void run_once(asio::io_context& context, const ClientConfig& config, const Options& options, Measurement& measurement) {
    // Blocks the main thread on the coroutine's future. This works only because the worker threads
    // run the context, and parse_options requires at least one of them.
    const auto run = [&](auto task) { return asio::co_spawn(context, std::move(task), asio::use_future).get(); };

    struct Opened {
        std::shared_ptr<Session> session;
        qm::state::TaskHandle loop;
    };
    // The connect time covers both GetEndpoints calls, session preparation, starting the event
    // loop and waiting until the session is connected.
    Opened opened = timed(measurement, "connect", [&] {
        PreparedSession prepared = run([&]() -> asio::awaitable<PreparedSession> {
            const auto endpoints = co_await get_endpoints(config, options.endpoint_url);
            const EndpointDescription endpoint = choose_secured_endpoint(endpoints, options);
            co_return co_await prepare_session(config, endpoint, UserIdentity::anonymous());
        }());
        // The event loop's handle is kept in Opened next to the session until run_once returns.
        qm::state::TaskHandle loop =
            qm::state::TaskHandle::spawn(context.get_executor(), std::move(prepared.event_loop));
        if (!run(prepared.session->wait_connected())) {
            // The session's own error is rethrown so that an OpcUaError such as
            // BadSecurityPolicyRejected reaches main and becomes the refusal line.
            if (const auto error = prepared.session->last_error()) throw *error;
            throw std::runtime_error("connect failed");
        }
        return Opened{prepared.session, loop};
    });
    // Stays valid because opened holds the shared_ptr until the end of run_once.
    const Session& session = *opened.session;

    if (!options.connect_only) {
        timed(measurement, "browse", [&] {
            BrowseAllOptions browse_options;
            browse_options.result_mask = 63;
            const auto references = run(browse_all(session, NodeId(2, "Big"), browse_options));
            if (references.size() != std::size_t(kBigChildren))
                throw std::runtime_error("browse found too few children");
            // timed stores the work's result in a variable, so each lambda has to return a value.
            return 0;
        });

        // The request for 1,000 nodes is built outside timed, so the read step measures only the
        // Read round trip and its check.
        ReadRequest request;
        request.timestamps_to_return = TimestampsToReturn::Both;
        for (int i = 0; i < kReadCount; ++i)
            request.nodes_to_read.push_back(ReadValueId{NodeId(2, big_child(i)), 13, {}, {}});
        timed(measurement, "read", [&] {
            const ReadResponse response = run(read(session, request));
            const auto good = std::count_if(response.results.begin(), response.results.end(),
                                            [](const DataValue& v) { return !v.status || v.status->is_good(); });
            if (good != kReadCount) throw std::runtime_error("read: not every value good");
            return 0;
        });
    }

    // Disconnect is not timed, so no step includes closing the session.
    run(session.disconnect());
}

// Parses the command line; prints the problem and returns nothing when it cannot be used.
std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    std::string mode_text = "None";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--connect-only") {
            options.connect_only = true;
            continue;
        }
        // Every argument except --connect-only needs a value. The check comes before argv[++i] is
        // read.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "missing value after %s\n", argv[i]);
            return std::nullopt;
        }
        if (argument == "--endpoint")
            options.endpoint_url = argv[++i];
        else if (argument == "--repetitions")
            options.repetitions = std::stoi(argv[++i]);
        else if (argument == "--warmup")
            options.warmup = std::stoi(argv[++i]);
        else if (argument == "--threads")
            options.threads = std::stoi(argv[++i]);
        else if (argument == "--security-policy")
            options.security_policy = argv[++i];
        else if (argument == "--security-mode")
            mode_text = argv[++i];
        else {
            std::fprintf(stderr, "unknown argument '%s'\n", argv[i]);
            return std::nullopt;
        }
    }
    const auto mode = security_mode_from_text(mode_text);
    const bool known_policy = std::find(kSecurityPolicies.begin(), kSecurityPolicies.end(), options.security_policy) !=
                              kSecurityPolicies.end();
    const bool policy_none = options.security_policy == "None";
    // Policy None is valid only with mode None, so for example Basic256Sha256 with the default
    // mode None is refused. A secured policy also needs at least one warm-up, because that run
    // creates the certificate.
    if (options.endpoint_url.empty() || options.repetitions < 1 || options.warmup < (policy_none ? 0 : 1) ||
        options.threads < 1 || !known_policy || !mode || *mode == MessageSecurityMode::Invalid ||
        policy_none != (*mode == MessageSecurityMode::None)) {
        std::fprintf(stderr,
                     "usage: qm_bench_client --endpoint opc.tcp://HOST:PORT [--repetitions N] [--warmup N] "
                     "[--threads N]\n"
                     "         [--security-policy None|Basic256Sha256|Aes128_Sha256_RsaOaep|Aes256_Sha256_RsaPss]\n"
                     "         [--security-mode None|Sign|SignAndEncrypt] [--connect-only]\n"
                     "The policy None goes with the mode None only; a secured endpoint needs --warmup 1 or more.\n");
        return std::nullopt;
    }
    options.security_mode = *mode;
    return options;
}

// ordered_json keeps insertion order, so the keys come out in the same order as the other client's
// line.
nlohmann::ordered_json result_line(const Options& options, const std::map<std::string, Samples>& samples,
                                   PeakMemory& peak_memory) {
    nlohmann::ordered_json steps = nlohmann::ordered_json::object();
    // Steps are written in a fixed order. Steps with no samples are skipped, so a --connect-only
    // run reports connect alone.
    for (const char* name : {"connect", "browse", "read"}) {
        const auto found = samples.find(name);
        if (found == samples.end()) continue;
        const Samples& s = found->second;
        steps[name] = {{"medianWallMs", median(s.wall_ms)},
                       {"medianCpuMs", median(s.cpu_ms)},
                       {"medianPeakRssKiB", median(s.peak_rss_kib)},
                       {"wallMs", s.wall_ms},
                       {"cpuMs", s.cpu_ms},
                       {"peakRssKiB", s.peak_rss_kib}};
    }
    // With --connect-only nothing is browsed or read, so the work counts are zero.
    const int browse_children = options.connect_only ? 0 : kBigChildren;
    const int read_values = options.connect_only ? 0 : kReadCount;
    return {{"client", "quillmarden"},
            {"threads", options.threads},
            {"endpointUrl", options.endpoint_url},
            {"securityPolicy", options.security_policy},
            {"securityMode", security_mode_text(options.security_mode)},
            {"repetitions", options.repetitions},
            {"warmup", options.warmup},
            {"work", {{"browseChildren", browse_children}, {"referencesPerRequest", 256}, {"readValues", read_values}}},
            {"steps", steps},
            {"peakRssPerStep", peak_memory.per_step()},
            {"peakRssKiB", peak_memory.run_peak_kib()}};
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> parsed = parse_options(argc, argv);
    if (!parsed) return 2;
    const Options& options = *parsed;
    const TemporaryFolder pki("quillmarden-compare-pki");
    const ClientConfig config = bench_config(pki.path());

    asio::io_context context;
    // The work guard stops context.run() in the workers from returning while the main thread sits
    // between run_once calls with nothing queued.
    auto work = asio::make_work_guard(context);
    // Interrupted: the certificate store goes first, then the process ends as the signal would have ended it.
    asio::signal_set interruptions(context, SIGINT, SIGTERM, SIGHUP);
    // error is set when the wait is cancelled at normal shutdown. In that case the folder is left
    // to the destructor.
    interruptions.async_wait([&pki](const std::error_code& error, int signal) {
        if (error) return;
        pki.remove();
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    });
    std::vector<std::thread> threads;
    // The threads capture by reference. This is sound because they are joined before context and
    // pki go out of scope.
    for (int i = 0; i < options.threads; ++i) threads.emplace_back([&] { context.run(); });
    int exit_code = 0;
    try {
        PeakMemory peak_memory;
        Measurement warming{nullptr, peak_memory};
        for (int i = 0; i < options.warmup; ++i) run_once(context, config, options, warming);
        std::map<std::string, Samples> samples;
        Measurement measuring{&samples, peak_memory};
        for (int i = 0; i < options.repetitions; ++i) run_once(context, config, options, measuring);
        std::cout << result_line(options, samples, peak_memory).dump() << std::endl;
    } catch (const OpcUaError& error) {
        // Only a refused policy turns into the notSupported line. Every other OpcUaError is
        // reported like any other failure.
        if (error.status() != status::BadSecurityPolicyRejected) {
            std::fprintf(stderr, "client_bench: %s\n", error.what());
            exit_code = 1;
        } else {
            const nlohmann::ordered_json refusal = {{"client", "quillmarden"},
                                                    {"endpointUrl", options.endpoint_url},
                                                    {"securityPolicy", options.security_policy},
                                                    {"securityMode", security_mode_text(options.security_mode)},
                                                    {"notSupported", error.what()}};
            std::cout << refusal.dump() << std::endl;
            exit_code = kExitNotSupported;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "client_bench: %s\n", error.what());
        exit_code = 1;
    }
    // Shutdown order: cancel the signal wait, release the guard, stop the context, join the
    // workers. The folder is removed after all of this, when pki is destroyed.
    interruptions.cancel();
    work.reset();
    context.stop();
    for (auto& t : threads) t.join();
    return exit_code;
}

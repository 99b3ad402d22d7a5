// The real scan_network command, run once through the dispatcher inside a private network namespace: the only
// place where the machine's own address is looked up and its /24 scanned. Its own executable, because the
// namespace is entered by a child forked before any thread exists.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "app/back_end.hpp"
#include "app/dispatcher.hpp"
#include "state/task_runtime.hpp"
#include "support/private_network.hpp"
#include "support/tcp_listener.hpp"
#include "test_support.hpp"

namespace qm::app {
namespace {

class NoUrlOpener final : public UrlOpener {
public:
    void open(const std::string&) override {}
};

Json answer_json(const std::optional<testing::Answer>& answer) {
    if (!answer) return "no answer";
    return Json{{"ok", answer->ok}, {"value", answer->value}};
}

// Runs in the child. The namespace's network is 10.77.5.0/24: this machine is .7 and .200, both listening on
// one port; every other host stays silent. First without a default route, then with one.
Json scan_inside_private_network() {
    if (std::string failure = testing::enter_private_network({"10.77.5.7", "10.77.5.200"}); !failure.empty()) {
        return Json{{"skip", failure}};
    }
    const testing::TcpListener own("10.77.5.7", 0);
    const testing::TcpListener second("10.77.5.200", own.port());
    if (!own.listening() || !second.listening()) return Json{{"failure", "no listeners in the namespace"}};

    Dispatcher dispatcher{every_command(std::make_shared<NoUrlOpener>()), testing::in_memory_state(),
                          state::TaskRuntime::instance().executor()};
    const auto app = std::make_shared<testing::FakeAppHandle>();
    const auto scan = [&] {
        auto responder = std::make_shared<testing::RecordingResponder>();
        InvokeRequest request{"scan_network", Json{{"port", own.port()}}, "main", responder, app};
        if (!dispatcher.invoke(request)) return Json("not taken");
        return answer_json(responder->wait());
    };
    Json outcome{{"without_route", scan()}};
    if (std::string failure = testing::add_default_route("10.77.5.1"); !failure.empty()) {
        return Json{{"skip", failure}};
    }
    outcome["with_route"] = scan();
    return outcome;
}

// Forks a child that runs the scan and writes its outcome as JSON text to a pipe; bounded in time.
Json outcome_of_child() {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return Json{{"failure", "pipe"}};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        std::string text;
        try {
            text = to_json_text(scan_inside_private_network());
        } catch (const std::exception& error) {
            text = to_json_text(Json{{"failure", error.what()}});
        }
        for (std::size_t written = 0; written < text.size();) {
            const ssize_t count = ::write(pipe_ends[1], text.data() + written, text.size() - written);
            if (count <= 0) break;
            written += static_cast<std::size_t>(count);
        }
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    std::string text;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        pollfd readable{pipe_ends[0], POLLIN, 0};
        if (std::chrono::steady_clock::now() > give_up || ::poll(&readable, 1, 1000) < 0) break;
        char buffer[4096];
        if (readable.revents == 0) continue;
        const ssize_t count = ::read(pipe_ends[0], buffer, sizeof buffer);
        if (count <= 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipe_ends[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return Json::parse(text, nullptr, false);
}

TEST(ScanNetworkCommand, ScansTheSlash24OfTheOwnAddressInAPrivateNetwork) {
    const Json outcome = outcome_of_child();
    ASSERT_TRUE(outcome.is_object()) << "the child gave no outcome";
    if (outcome.contains("skip")) {
        GTEST_SKIP() << "no private network namespace here (" << outcome["skip"].get<std::string>()
                     << "); the real scan runs only inside one, never on the machine's own network";
    }
    ASSERT_FALSE(outcome.contains("failure")) << outcome["failure"];
    EXPECT_EQ(outcome["without_route"],
              Json::parse(R"({"ok":false,"value":"could not determine local IPv4 address"})"));
    // Byte-wise text order; the machine's own address is probed like any other.
    EXPECT_EQ(outcome["with_route"], Json::parse(R"({"ok":true,"value":["10.77.5.200","10.77.5.7"]})"));
}

}  // namespace
}  // namespace qm::app

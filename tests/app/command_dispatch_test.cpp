/*
 * Tests the command table and the dispatcher with the real registrations from every_command.
 * Fixture builds a Dispatcher over an in-memory AppState and the shared TaskRuntime executor. The
 * free call helper sends one InvokeRequest with a RecordingResponder and blocks on wait() until
 * the answer comes. The tests cover exact name lookup, refusal of duplicate names, argument errors
 * that name the argument, command and reason, and how bodies receive their record and context.
 * They also cover what a failing body answers, the setup step creating files on disk, and separate
 * answers for calls made from several threads at once.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/back_end.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "commands/support/command.hpp"
#include "state/app_state.hpp"
#include "state/task_runtime.hpp"
#include "support/temp_dir.hpp"
#include "test_support.hpp"

namespace qm::app {
namespace {

using commands::Command;
using commands::CommandArguments;
using commands::CommandContext;
using commands::CommandError;
using commands::NoArguments;

using testing::FakeAppHandle;
using testing::RecordingResponder;

// Records each URL it is asked to open, then throws runtime_error carrying failure when failure is
// not empty. The URL is recorded before the throw, so a failed open still shows up in opened.
class FakeUrlOpener final : public UrlOpener {
public:
    void open(const std::string& url) override {
        opened.push_back(url);
        if (!failure.empty()) throw std::runtime_error(failure);
    }
    std::vector<std::string> opened;
    std::string failure;
};

// Sends one call and waits for its answer; nothing when the dispatcher did not take it.
std::optional<testing::Answer> call(Dispatcher& dispatcher, const std::shared_ptr<shell::AppHandle>& app,
                                    const std::string& command, Payload payload = Json::object()) {
    // The request holds a copy of this pointer for the dispatcher, and the local copy keeps the
    // responder reachable for wait().
    auto responder = std::make_shared<RecordingResponder>();
    InvokeRequest request{command, std::move(payload), "main", responder, app};
    // invoke returns false for a name it does not take, and the helper then gives nothing without
    // waiting.
    if (!dispatcher.invoke(request)) return std::nullopt;
    // An empty result is recorded as a failure here but is still returned, so the caller's own
    // ASSERT can stop the test.
    auto answer = responder->wait();
    EXPECT_TRUE(answer.has_value()) << command << " was never answered";
    return answer;
}

// The real registrations around an in-memory state.
struct Fixture {
    // The fixture keeps the opener so tests can set failure and read opened, and every_command
    // receives this same pointer.
    std::shared_ptr<FakeUrlOpener> opener = std::make_shared<FakeUrlOpener>();
    // Member initialisers run in declaration order, so opener already exists when
    // every_command(opener) runs here.
    Dispatcher dispatcher{every_command(opener), testing::in_memory_state(), state::TaskRuntime::instance().executor()};
    std::shared_ptr<FakeAppHandle> app = std::make_shared<FakeAppHandle>();

    std::optional<testing::Answer> call(const std::string& command, Payload payload = Json::object()) {
        return app::call(dispatcher, app, command, std::move(payload));
    }
};

// Lookup is exact. Another letter case, surrounding blanks, a shortened name, a near name, a
// trailing newline, an over-long name and the name followed by an embedded NUL (8 characters) all
// miss.
TEST(CommandTable, EveryRegisteredNameMatchesItselfAndNothingElseMatches) {
    const std::vector<Command> commands = every_command(std::make_shared<FakeUrlOpener>());
    ASSERT_FALSE(commands.empty());
    const CommandTable table(commands);
    for (const Command& command : commands) {
        const Command* found = table.find(command.name);
        ASSERT_NE(found, nullptr) << command.name;
        EXPECT_EQ(found->name, command.name);
    }
    for (const std::string& name : std::vector<std::string>{
             "", "CONNECT", "Connect", "connect ", " connect", "connec", "list_group", "get_app_infO", "list_groups\n",
             "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", std::string("connect\0", 8)}) {
        EXPECT_EQ(table.find(name), nullptr) << name;
    }
}

// A second "list_groups" appended to the real list must make the CommandTable constructor throw
// logic_error with this exact text. Reaching ADD_FAILURE means the duplicate was accepted.
TEST(CommandTable, ANameRegisteredTwiceIsRefused) {
    std::vector<Command> commands = every_command(std::make_shared<FakeUrlOpener>());
    const auto answer_null = [](commands::CommandContext&, const NoArguments&) -> asio::awaitable<Json> {
        co_return Json();
    };
    commands.push_back(commands::run_as_task<NoArguments>("list_groups", answer_null));
    try {
        const CommandTable table(std::move(commands));
        ADD_FAILURE() << "the second list_groups was accepted";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "command 'list_groups' is registered twice");
    }
}

// The name differs from a real one only by letter case. invoke must return false and leave
// request.responder pointing to the same responder, so the caller can still answer it.
TEST(CommandDispatch, UnknownNamesAreGivenBack) {
    Fixture fixture;
    auto responder = std::make_shared<RecordingResponder>();
    InvokeRequest request{"LIST_CONNECTIONS", Json::object(), "main", responder, fixture.app};
    EXPECT_FALSE(fixture.dispatcher.invoke(request));
    EXPECT_EQ(request.responder, responder) << "an unknown request must be handed back untouched";
}

// One bad call. payload is JSON text, or the marker "<bytes>", for which a two-byte binary Payload
// is sent instead; expected is the exact error text.
struct ArgumentCase {
    std::string command;
    std::string payload;  // JSON text, or "<bytes>"
    std::string expected;
};

// Each case breaks one argument: a missing key, a wrong type, null, a u16 out of range (70000,
// -1), a string or float where a u16 is wanted, a bad list element, a map instead of a list, a
// binary payload, and a JSON array, which is reported as a missing key.
TEST(CommandArguments, FailuresNameTheArgumentCommandAndReason) {
    const ArgumentCase cases[] = {
        {"connect", R"({"name":"a","url":"u","endpointUrl":"e","securityPolicy":"p","username":"x"})",
         "invalid args `password` for command `connect`: command connect missing required key password"},
        {"connect", R"({})", "invalid args `name` for command `connect`: command connect missing required key name"},
        {"connect", R"({"name":5})",
         "invalid args `name` for command `connect`: invalid type: integer `5`, expected a string"},
        {"connect", R"({"name":null})",
         "invalid args `name` for command `connect`: invalid type: null, expected a string"},
        {"connect",
         R"({"name":"a","url":"u","endpointUrl":"e","securityPolicy":"p","username":"x","password":"",)"
         R"("securityMode":1})",
         "invalid args `securityMode` for command `connect`: invalid type: integer `1`, expected a string"},
        {"scan_network", R"({"port":70000})",
         "invalid args `port` for command `scan_network`: invalid value: integer `70000`, expected u16"},
        {"scan_network", R"({"port":-1})",
         "invalid args `port` for command `scan_network`: invalid value: integer `-1`, expected u16"},
        {"scan_network", R"({"port":"4840"})",
         "invalid args `port` for command `scan_network`: invalid type: string \"4840\", expected u16"},
        {"scan_network", R"({"port":4840.0})",
         "invalid args `port` for command `scan_network`: invalid type: floating point `4840.0`, expected u16"},
        {"set_connection_pinned", R"({"connId":"c","pinned":"true"})",
         "invalid args `pinned` for command `set_connection_pinned`: invalid type: string \"true\", expected a "
         "boolean"},
        {"read_node_values", R"({"connId":"c","nodeIds":["i=85",1]})",
         "invalid args `nodeIds` for command `read_node_values`: invalid type: integer `1`, expected a string"},
        {"read_node_values", R"({"connId":"c","nodeIds":{}})",
         "invalid args `nodeIds` for command `read_node_values`: invalid type: map, expected a sequence"},
        {"browse_node", "<bytes>",
         "invalid args `connId` for command `browse_node`: command browse_node expected a value for key connId but "
         "the IPC call used a bytes payload"},
        {"rename_group", R"([1,2])",
         "invalid args `oldName` for command `rename_group`: command rename_group missing required key oldName"},
    };
    Fixture fixture;
    for (const ArgumentCase& test : cases) {
        // The marker becomes the bytes {1, 2}, and every other payload is parsed as JSON.
        Payload payload = test.payload == "<bytes>" ? Payload(std::vector<std::uint8_t>{1, 2})
                                                           : Payload(Json::parse(test.payload));
        const auto answer = fixture.call(test.command, std::move(payload));
        // ASSERT stops the loop at a name the dispatcher does not take, because the answer is then
        // empty.
        ASSERT_TRUE(answer) << test.command << " is not a command";
        EXPECT_FALSE(answer->ok) << test.command << " " << test.payload << " was accepted";
        EXPECT_EQ(answer->value, test.expected) << test.payload;
    }
}

// Reads CommandArguments directly. The unknown key "extra" does not disturb the reads, and 0 and
// 65535 are accepted as the ends of the u16 range.
TEST(CommandArguments, ValidValuesAreRead) {
    CommandArguments arguments("x", Json::parse(R"({"port":4840,"pinned":false,"ids":["a","b"],"extra":1})"));
    EXPECT_EQ(arguments.u16("port"), 4840);
    EXPECT_EQ(arguments.boolean("pinned"), false);
    EXPECT_EQ(arguments.text_list("ids"), (std::vector<std::string>{"a", "b"}));
    CommandArguments edges("x", Json::parse(R"({"low":0,"high":65535})"));
    EXPECT_EQ(edges.u16("low"), 0);
    EXPECT_EQ(edges.u16("high"), 65535);
}

// A record with one field of each kind a command reads: text, u16, boolean, text list and raw
// JSON. fields() pairs each key with its member pointer.
struct EveryKindArguments {
    std::string name;
    std::uint16_t port = 0;
    // It starts true, so reading false proves the boolean was actually read.
    bool pinned = true;
    std::vector<std::string> ids;
    Json settings;

    static constexpr auto fields() {
        return std::make_tuple(Field{"name", &EveryKindArguments::name}, Field{"port", &EveryKindArguments::port},
                               Field{"pinned", &EveryKindArguments::pinned}, Field{"ids", &EveryKindArguments::ids},
                               Field{"settings", &EveryKindArguments::settings});
    }
};

// The payload lists its keys in another order than fields(). The raw JSON object keeps b before a
// in to_json_text, and "extra" is ignored.
TEST(ArgumentRecord, EachFieldIsReadByItsMemberType) {
    const auto record = commands::read_arguments<EveryKindArguments>(CommandArguments(
        "x",
        Json::parse(R"({"settings":{"b":1,"a":[2]},"ids":["i=85"],"pinned":false,"port":4840,"name":"n","extra":1})")));
    EXPECT_EQ(record.name, "n");
    EXPECT_EQ(record.port, 4840);
    EXPECT_FALSE(record.pinned);
    EXPECT_EQ(record.ids, (std::vector<std::string>{"i=85"}));
    EXPECT_EQ(to_json_text(record.settings), R"({"b":1,"a":[2]})");
}

// A task that answers with what its body received, to show that bodies get the record read once and the context.
asio::awaitable<Json> echo_body(CommandContext& context, const EveryKindArguments& arguments) {
    // The answer holds booleans for app and state rather than the pointers, so the expected text
    // checks only that both were set.
    co_return Json{{"command", context.command}, {"app", context.app != nullptr}, {"state", context.state != nullptr},
                   {"name", arguments.name},     {"port", arguments.port},        {"ids", arguments.ids}};
}

// Covers both runners: run_as_task bodies are coroutines and run_at_once bodies return Json
// directly. A logic_error or CommandError is answered with its own text, while a thrown int gets
// the generic "command '<name>' failed unexpectedly".
TEST(CommandDispatch, BodiesGetTheirRecordAndContextOrAnswerWhatFailed) {
    const std::vector<Command> commands{
        commands::run_as_task<EveryKindArguments>("echo", echo_body),
        commands::run_as_task<NoArguments>("logic_error",
                                           [](CommandContext&, const NoArguments&) -> asio::awaitable<Json> {
                                               // The co_return below makes the lambda a coroutine,
                                               // so the throw happens when the task runs rather
                                               // than when the lambda is called.
                                               throw std::logic_error("broken invariant");
                                               co_return Json();
                                           }),
        commands::run_as_task<NoArguments>("throws_int",
                                           [](CommandContext&, const NoArguments&) -> asio::awaitable<Json> {
                                               throw 42;
                                               co_return Json();
                                           }),
        commands::run_at_once<NoArguments>(
            "at_once_error",
            [](CommandContext&, const NoArguments&) -> Json { throw CommandError("refused at once"); }),
        commands::run_at_once<NoArguments>("at_once_int",
                                           [](CommandContext&, const NoArguments&) -> Json { throw 42; }),
    };
    Dispatcher dispatcher(commands, testing::in_memory_state(), state::TaskRuntime::instance().executor());
    const auto app = std::make_shared<FakeAppHandle>();

    // A null settings value is still read as JSON. echo answers without pinned and settings, so
    // they are absent from the expected text.
    auto answer = call(dispatcher, app, "echo",
                       Json::parse(R"({"name":"n","port":7,"pinned":true,"ids":["a"],"settings":null})"));
    ASSERT_TRUE(answer && answer->ok) << (answer ? answer->value : Json());
    EXPECT_EQ(to_json_text(answer->value),
              R"({"command":"echo","app":true,"state":true,"name":"n","port":7,"ids":["a"]})");

    // Each failure call sends only name. For echo that leaves port missing, while the other
    // commands take NoArguments, so their bodies run and fail on their own.
    const std::pair<std::string, std::string> failures[] = {
        {"echo", "invalid args `port` for command `echo`: command echo missing required key port"},
        {"logic_error", "broken invariant"},
        {"throws_int", "command 'throws_int' failed unexpectedly"},
        {"at_once_error", "refused at once"},
        {"at_once_int", "command 'at_once_int' failed unexpectedly"},
    };
    for (const auto& [command, text] : failures) {
        answer = call(dispatcher, app, command, Json::parse(R"({"name":"n"})"));
        ASSERT_TRUE(answer) << command;
        EXPECT_FALSE(answer->ok) << command;
        EXPECT_EQ(answer->value, text);
    }
}

// The first call fails on the type of id before any lookup. The second passes the type check and
// reaches the body, which finds no saved node with that id.
TEST(CommandDispatch, CommandsCheckTheirArgumentsBeforeTheirBody) {
    Fixture fixture;
    auto answer = fixture.call("stop_monitoring", Json::parse(R"({"id":4840})"));
    EXPECT_EQ(answer->value,
              "invalid args `id` for command `stop_monitoring`: invalid type: integer `4840`, expected a string");
    answer = fixture.call("stop_monitoring", Json::parse(R"({"id":"4840"})"));
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, "saved node '4840' not found");
}

// The FakeAppHandle is built with folder/data, and run_setup_step must create the database file
// and the pki folder inside it.
TEST(CommandDispatch, TheSetupStepBuildsTheDispatcherAroundTheState) {
    const qm::testing::TempDir temp("qm-dispatch");
    const auto& folder = temp.path();
    auto app = std::make_shared<FakeAppHandle>(folder / "data");
    const auto dispatcher = run_setup_step(*app, std::make_shared<FakeUrlOpener>());
    EXPECT_TRUE(std::filesystem::exists(folder / "data" / "quillmarden.db"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "data" / "pki"));

    // The payload lacks only password, which shows that the dispatcher built by the setup step
    // uses the real registrations.
    auto answer = call(*dispatcher, app, "connect",
                       Json::parse(R"({"name":"a","url":"u","endpointUrl":"e","securityPolicy":"p","username":"x"})"));
    EXPECT_EQ(answer->value,
              "invalid args `password` for command `connect`: command connect missing required key password");
    answer = call(*dispatcher, app, "set_connection_pinned", Json::parse(R"({"connId":"c","pinned":"true"})"));
    EXPECT_EQ(answer->value,
              "invalid args `pinned` for command `set_connection_pinned`: invalid type: string "
              "\"true\", expected a boolean");
    // find_servers reads the settings from the state before the stack refuses the address; the stack's text
    // reaches the page unchanged.
    answer = call(*dispatcher, app, "find_servers", Json::parse(R"({"url":"http://127.0.0.1:1"})"));
    EXPECT_EQ(answer->value, "BadInvalidArgument: Invalid OPC-UA URL: http://127.0.0.1:1");
}

TEST(CommandDispatch, GetAppInfoAnswersInMemberOrder) {
    Fixture fixture;
    const auto answer = fixture.call("get_app_info");
    ASSERT_TRUE(answer && answer->ok);
    const std::string text = to_json_text(answer->value);
    // rfind from position 0 returns 0 only when the text starts with this prefix. That fixes the
    // member order up to "commit" without fixing the commit value, which is checked next only by
    // its length of 7.
    EXPECT_EQ(text.rfind(R"({"name":"Quill Marden","version":"0.2.0","identifier":"com.vorlandindustries.quillmarden",)"
                         R"("commit":")",
                         0),
              0u)
        << text;
    EXPECT_EQ(answer->value["commit"].get<std::string>().size(), 7u);
}

// The scheme test ignores letter case, so upper-case HTTP passes. Other schemes, a bare scheme, a
// missing colon and the empty text are refused with one text. An accepted address whose opener
// throws is answered with the opener's text.
TEST(CommandDispatch, OpenInBrowserOpensOnlyWebAddresses) {
    Fixture fixture;
    auto answer = fixture.call("open_in_browser", Json::parse(R"({"url":"https://example.org/a?b=1"})"));
    EXPECT_TRUE(answer->ok);
    EXPECT_TRUE(answer->value.is_null());

    fixture.opener->failure = "no handler for the address";
    answer = fixture.call("open_in_browser", Json::parse(R"({"url":"HTTP://example.org"})"));
    EXPECT_EQ(answer->value, "failed to open HTTP://example.org: no handler for the address");

    for (const std::string url : {"file:///etc/passwd", "javascript:alert(1)", "opc.tcp://host:4840",
                                  "https:", "ftp://example.org", "", "https//x"}) {
        answer = fixture.call("open_in_browser", Json{{"url", url}});
        EXPECT_FALSE(answer->ok) << url;
        EXPECT_EQ(answer->value, "failed to open " + url + ": only http and https URLs are opened");
    }
    // opened ends up holding only the two accepted addresses, so refused ones never reach the
    // opener.
    EXPECT_EQ(fixture.opener->opened, (std::vector<std::string>{"https://example.org/a?b=1", "HTTP://example.org"}));
}

// Calls from several threads at once, tasks running side by side on the worker pool: every call gets its own
// answer, exactly once (a second answer fails the responder's test).
TEST(CommandDispatch, ManyCallsFromSeveralThreadsEachGetTheirOwnAnswer) {
    Fixture fixture;
    struct Expected {
        std::string command;
        Json payload;
        bool ok;
        Json value;
    };
    // Index k picks one of four commands by k % 4, each with a known answer. The check after the
    // joins recomputes the expectation from the same index k = thread * 150 + call.
    const auto expected_for = [](int index) -> Expected {
        switch (index % 4) {
            // The value is left empty because the check below compares only the name field of this
            // answer.
            case 0: return {"get_app_info", Json::object(), true, Json()};
            case 1:
                return {"stop_monitoring", Json{{"id", std::to_string(index)}}, false,
                        Json("saved node '" + std::to_string(index) + "' not found")};
            case 2:
                return {"connect", Json::object(), false,
                        Json("invalid args `name` for command `connect`: command connect missing required key name")};
            default:
                return {"find_servers", Json{{"url", "http://127.0.0.1:" + std::to_string(index)}}, false,
                        Json("BadInvalidArgument: Invalid OPC-UA URL: http://127.0.0.1:" + std::to_string(index))};
        }
    };
    constexpr int threads = 6;
    constexpr int calls_per_thread = 150;
    // One vector per thread: each thread pushes only into its own, and the main thread reads them
    // only after the joins, so no lock is needed.
    std::vector<std::vector<std::shared_ptr<RecordingResponder>>> responders(threads);
    std::vector<std::thread> senders;
    for (int thread = 0; thread < threads; ++thread) {
        senders.emplace_back([&, thread] {
            for (int call = 0; call < calls_per_thread; ++call) {
                const Expected expected = expected_for(thread * calls_per_thread + call);
                auto responder = std::make_shared<RecordingResponder>();
                InvokeRequest request{expected.command, expected.payload, "main", responder, fixture.app};
                // true only means the call was taken. The answer may arrive after this thread has
                // moved on to its next call.
                EXPECT_TRUE(fixture.dispatcher.invoke(request));
                responders[thread].push_back(responder);
            }
        });
    }
    for (auto& sender : senders) sender.join();
    for (int thread = 0; thread < threads; ++thread) {
        for (int call = 0; call < calls_per_thread; ++call) {
            const Expected expected = expected_for(thread * calls_per_thread + call);
            const auto answer = responders[thread][call]->wait();
            ASSERT_TRUE(answer) << expected.command << " was never answered";
            EXPECT_EQ(answer->ok, expected.ok) << expected.command;
            if (expected.ok) {
                EXPECT_EQ(answer->value["name"], "Quill Marden");
            } else {
                EXPECT_EQ(answer->value, expected.value);
            }
        }
    }
}

}  // namespace
}  // namespace qm::app

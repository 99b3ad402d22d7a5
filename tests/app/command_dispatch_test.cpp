#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "app/back_end.hpp"
#include "commands/support/command_error.hpp"
#include "app/dispatcher.hpp"
#include "state/task_runtime.hpp"
#include "test_support.hpp"

namespace qm::app {
namespace {

using commands::CommandArguments;
using commands::CommandError;

using testing::FakeAppHandle;
using testing::RecordingResponder;

class FakeUrlOpener final : public UrlOpener {
public:
    void open(const std::string& url) override {
        opened.push_back(url);
        if (!failure.empty()) throw std::runtime_error(failure);
    }
    std::vector<std::string> opened;
    std::string failure;
};

struct Fixture {
    std::shared_ptr<FakeUrlOpener> opener = std::make_shared<FakeUrlOpener>();
    std::shared_ptr<BackEnd> back_end = make_back_end(opener);
    std::shared_ptr<FakeAppHandle> app = std::make_shared<FakeAppHandle>();

    // Sends one call and waits for its answer; nothing when the dispatcher did not take it.
    std::optional<testing::Answer> call(const std::string& command, shell::Payload payload = Json::object()) {
        auto responder = std::make_shared<RecordingResponder>();
        shell::InvokeRequest request{command, std::move(payload), "main", responder, app};
        if (!back_end->dispatcher->invoke(request)) return std::nullopt;
        auto answer = responder->wait();
        EXPECT_TRUE(answer.has_value()) << command << " was never answered";
        return answer;
    }
};

TEST(CommandTable, EveryCommandMatchesItselfAndNothingElseMatches) {
    for (const CommandSpec& spec : command_table()) {
        const auto index = match_command(spec.name);
        ASSERT_TRUE(index.has_value()) << spec.name;
        EXPECT_EQ(command_table()[*index].name, spec.name);
    }
    for (const std::string& name : std::vector<std::string>{"", "CONNECT", "Connect", "connect ", " connect", "connec", "list_group",
                                   "get_app_infO", "list_groups\n", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                                   std::string("connect\0", 8)}) {
        EXPECT_FALSE(match_command(name).has_value()) << name;
    }
}

TEST(CommandDispatch, UnknownNamesAreGivenBack) {
    Fixture fixture;
    auto responder = std::make_shared<RecordingResponder>();
    shell::InvokeRequest request{"LIST_CONNECTIONS", Json::object(), "main", responder, fixture.app};
    EXPECT_FALSE(fixture.back_end->dispatcher->invoke(request));
    EXPECT_EQ(request.responder, responder) << "an unknown request must be handed back untouched";
}

struct ArgumentCase {
    std::string command;
    std::string payload;  // JSON text, or "<bytes>"
    std::string expected;
};

TEST(CommandArguments, FailuresNameTheArgumentCommandAndReason) {
    const ArgumentCase cases[] = {
        {"connect", R"({"name":"a","url":"u","endpointUrl":"e","securityPolicy":"p","username":"x"})",
         "invalid args `password` for command `connect`: command connect missing required key password"},
        {"connect", R"({})", "invalid args `name` for command `connect`: command connect missing required key name"},
        {"connect", R"({"name":5})",
         "invalid args `name` for command `connect`: invalid type: integer `5`, expected a string"},
        {"connect", R"({"name":null})",
         "invalid args `name` for command `connect`: invalid type: null, expected a string"},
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
    for (const ArgumentCase& test : cases) {
        const auto index = match_command(test.command);
        ASSERT_TRUE(index) << test.command;
        shell::Payload payload = test.payload == "<bytes>" ? shell::Payload(std::vector<std::uint8_t>{1, 2})
                                                           : shell::Payload(Json::parse(test.payload));
        const CommandSpec& spec = command_table()[*index];
        CommandCall call{spec.name, CommandArguments(test.command, std::move(payload)), nullptr, nullptr};
        try {
            read_arguments_in_order(spec, call);
            ADD_FAILURE() << test.command << " " << test.payload << " was accepted";
        } catch (const CommandError& error) {
            EXPECT_EQ(error.what(), test.expected) << test.payload;
        }
    }
}

TEST(CommandArguments, ValidValuesAreRead) {
    CommandArguments arguments("x", Json::parse(R"({"port":4840,"pinned":false,"ids":["a","b"],"extra":1})"));
    EXPECT_EQ(arguments.u16("port"), 4840);
    EXPECT_EQ(arguments.boolean("pinned"), false);
    EXPECT_EQ(arguments.text_list("ids"), (std::vector<std::string>{"a", "b"}));
    CommandArguments edges("x", Json::parse(R"({"low":0,"high":65535})"));
    EXPECT_EQ(edges.u16("low"), 0);
    EXPECT_EQ(edges.u16("high"), 65535);
}

TEST(CommandDispatch, TasksAnswerWithResultsOrTexts) {
    Fixture fixture;
    // Without registered state, a state command answers the missing-state text.
    auto answer = fixture.call("list_connections");
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, "state not managed for field `state` on command `list_connections`. You must call "
                             "`.manage()` before using this command");

    // Arguments are checked before a body that is not built yet.
    answer = fixture.call("scan_network", Json::parse(R"({"port":"4840"})"));
    EXPECT_EQ(answer->value,
              "invalid args `port` for command `scan_network`: invalid type: string \"4840\", expected u16");
    answer = fixture.call("scan_network", Json::parse(R"({"port":4840})"));
    EXPECT_EQ(answer->value, "command 'scan_network' is not available yet");

    // Unexpected failures inside a task still answer.
    fixture.back_end->dispatcher->register_task("check_for_updates", [](CommandCall&) -> asio::awaitable<Json> {
        throw std::logic_error("broken invariant");
        co_return Json();
    });
    answer = fixture.call("check_for_updates");
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, "broken invariant");
    fixture.back_end->dispatcher->register_task("install_update", [](CommandCall&) -> asio::awaitable<Json> {
        throw 42;
        co_return Json();
    });
    answer = fixture.call("install_update");
    EXPECT_EQ(answer->value, "command 'install_update' failed unexpectedly");
}

TEST(CommandDispatch, SetupRegistersTheStateForStateCommands) {
    Fixture fixture;
    const auto folder = std::filesystem::temp_directory_path() / ("qm-dispatch-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    testing::FakeAppHandle app(folder / "data");
    run_setup_step(app, *fixture.back_end);
    EXPECT_TRUE(std::filesystem::exists(folder / "data" / "quillmarden.db"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "data" / "pki"));

    auto answer = fixture.call("connect", Json::parse(R"({"name":"a","url":"u","endpointUrl":"e",)"
                                                      R"("securityPolicy":"p","username":"x"})"));
    EXPECT_EQ(answer->value,
              "invalid args `password` for command `connect`: command connect missing required key password");
    answer = fixture.call("set_connection_pinned", Json::parse(R"({"connId":"c","pinned":"true"})"));
    EXPECT_EQ(answer->value, "invalid args `pinned` for command `set_connection_pinned`: invalid type: string "
                             "\"true\", expected a boolean");
    std::filesystem::remove_all(folder);
}

TEST(CommandDispatch, GetAppInfoAnswersInMemberOrder) {
    Fixture fixture;
    const auto answer = fixture.call("get_app_info");
    ASSERT_TRUE(answer && answer->ok);
    const std::string text = to_json_text(answer->value);
    EXPECT_EQ(text.rfind(R"({"name":"Quill Marden","version":"0.2.0","identifier":"com.vorlandindustries.quillmarden",)"
                         R"("commit":")",
                         0),
              0u)
        << text;
    EXPECT_EQ(answer->value["commit"].get<std::string>().size(), 7u);
}

TEST(CommandDispatch, OpenInBrowserOpensOnlyWebAddresses) {
    Fixture fixture;
    auto answer = fixture.call("open_in_browser", Json::parse(R"({"url":"https://example.org/a?b=1"})"));
    EXPECT_TRUE(answer->ok);
    EXPECT_TRUE(answer->value.is_null());

    fixture.opener->failure = "no handler for the address";
    answer = fixture.call("open_in_browser", Json::parse(R"({"url":"HTTP://example.org"})"));
    EXPECT_EQ(answer->value, "failed to open HTTP://example.org: no handler for the address");

    for (const std::string url : {"file:///etc/passwd", "javascript:alert(1)", "opc.tcp://host:4840", "https:",
                                  "ftp://example.org", "", "https//x"}) {
        answer = fixture.call("open_in_browser", Json{{"url", url}});
        EXPECT_FALSE(answer->ok) << url;
        EXPECT_EQ(answer->value, "failed to open " + url + ": only http and https URLs are opened");
    }
    EXPECT_EQ(fixture.opener->opened, (std::vector<std::string>{"https://example.org/a?b=1", "HTTP://example.org"}));
}

}  // namespace
}  // namespace qm::app

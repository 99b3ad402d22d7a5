/*
 * Checks how parse_ipc_message sorts raw page messages into three outcomes: a call, an id to
 * answer with an error, or nothing. It also checks how a call's arguments are handed on, either as
 * the sent text with its members' offsets or as a parsed tree. A fault inside the payload stays
 * with the call as argument_fault, while a fault elsewhere fails the whole message. The last tests
 * cover is_valid_event_name and is_app_uri.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "shell/ipc_message.hpp"

namespace qm::shell {
namespace {

// A payload object comes back as its exact text, a bytes array comes back as a byte vector, and a
// call with neither gets an empty JSON object tree.
TEST(IpcMessage, ParsesJsonAndBytesCalls) {
    auto result = parse_ipc_message(R"({"id":7,"cmd":"connect","payload":{"url":"opc.tcp://x"}})");
    ASSERT_TRUE(result.call);
    EXPECT_EQ(result.call->id, 7u);
    EXPECT_EQ(result.call->command, "connect");
    EXPECT_EQ(std::get<ArgumentText>(result.call->payload).text, R"({"url":"opc.tcp://x"})");

    result = parse_ipc_message(R"({"id":8,"cmd":"upload","bytes":[0,127,255]})");
    ASSERT_TRUE(result.call);
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(result.call->payload), (std::vector<std::uint8_t>{0, 127, 255}));

    result = parse_ipc_message(R"({"id":9,"cmd":"list_groups"})");
    ASSERT_TRUE(result.call);
    EXPECT_EQ(std::get<Json>(result.call->payload), Json::object());
}

// The program's commands get their arguments as the text sent; the shell's own commands, arguments that are not an
// object and messages with a fault in their arguments get a tree, as the shell's readers and the argument errors
// need.
TEST(IpcMessage, HandsOnArgumentsAsTextOnlyForCleanCallsOfTheProgramsCommands) {
    // Each case pairs a message with the argument text expected, or nullptr where a tree is
    // expected: a plugin command, an array payload, or a payload with a duplicate key.
    const std::tuple<const char*, const char*> cases[] = {
        {R"({"id":1,"cmd":"read_node_values","payload":{"connId":"c","nodeIds":["i=1","i=2"]}})",
         R"({"connId":"c","nodeIds":["i=1","i=2"]})"},
        {R"({"cmd":"write_values","payload":{ "entries" : [] },"id":2})", R"({ "entries" : [] })"},
        {R"({"id":3,"cmd":"plugin:event|listen","payload":{"event":"data-change","handler":4}})", nullptr},
        {R"({"id":4,"cmd":"save_node","payload":[1,2]})", nullptr},
        {R"({"id":5,"cmd":"save_node","payload":{"a":1,"a":2}})", nullptr},
    };
    for (const auto& [text, argument_text] : cases) {
        const auto result = parse_ipc_message(text);
        ASSERT_TRUE(result.call) << text;
        // A null expectation means the payload must hold a Json tree instead of ArgumentText.
        if (argument_text) {
            ASSERT_TRUE(std::holds_alternative<ArgumentText>(result.call->payload)) << text;
            EXPECT_EQ(std::get<ArgumentText>(result.call->payload).text, argument_text) << text;
        } else {
            EXPECT_TRUE(std::holds_alternative<Json>(result.call->payload)) << text;
        }
    }
    // The duplicate key does not fail the message: the call carries argument_fault so its command
    // can refuse that argument.
    EXPECT_TRUE(parse_ipc_message(R"({"id":5,"cmd":"save_node","payload":{"a":1,"a":2}})").call->argument_fault);
}

// The members of the arguments found while the message is checked go on with them: each one's value text, where
// the command's reader will look for it.
TEST(IpcMessage, HandsOnTheMembersOfTheArgumentsWithTheirText) {
    // The second case puts the payload first and adds tabs, spaces and an escaped name. Names come
    // back decoded, and each value's text keeps its inner whitespace, as in { "b" : [ 1 ] }.
    const std::tuple<const char*, std::vector<std::pair<std::string, std::string>>> cases[] = {
        {R"({"id":1,"cmd":"read_node_values","payload":{"connId":"c","nodeIds":["i=1","i=2"]}})",
         {{"connId", R"("c")"}, {"nodeIds", R"(["i=1","i=2"])"}}},
        {"{\"payload\" :\t{ \"a\" : { \"b\" : [ 1 ] } ,\"\\u00e9\":null , \"c\":-1.5e3 } ,\"id\":2,\"cmd\":\"x\"}",
         {{"a", R"({ "b" : [ 1 ] })"}, {"\u00e9", "null"}, {"c", "-1.5e3"}}},
        {R"({"id":3,"cmd":"x","payload":{}})", {}},
    };
    for (const auto& [text, expected] : cases) {
        const auto result = parse_ipc_message(text);
        ASSERT_TRUE(result.call) << text;
        const auto& arguments = std::get<ArgumentText>(result.call->payload);
        ASSERT_TRUE(arguments.members) << text;
        std::vector<std::pair<std::string, std::string>> found;
        // offset and size index into arguments.text, so each value is sliced from the sent text
        // rather than written again.
        for (const ArgumentMember& member : *arguments.members)
            found.emplace_back(member.name, arguments.text.substr(member.offset, member.size));
        EXPECT_EQ(found, expected) << text;
    }
}

// Each message has id 3 but lacks a usable cmd, or has bytes that are out of 0..255 or not an
// array. The id survives, so the page can still get an error answer.
TEST(IpcMessage, AnswersMalformedCallsThatHaveAnId) {
    for (const char* text :
         {R"({"id":3})", R"({"id":3,"cmd":""})", R"({"id":3,"cmd":5})", R"({"id":3,"cmd":"x","bytes":[256]})",
          R"({"id":3,"cmd":"x","bytes":[-1]})", R"({"id":3,"cmd":"x","bytes":"abc"})"}) {
        const auto result = parse_ipc_message(text);
        EXPECT_FALSE(result.call) << text;
        EXPECT_EQ(result.failed_id, 3u) << text;
        EXPECT_FALSE(result.error.empty()) << text;
    }
}

// With no id that is a non-negative integer there is nothing to answer, so no call and no
// failed_id come back. 9007199254740992, which is 2^53, is refused as well.
TEST(IpcMessage, DropsMessagesWithoutUsableId) {
    for (const char* text :
         {"", "not json", "[]", R"({"cmd":"x"})", R"({"id":-1,"cmd":"x"})", R"({"id":"1","cmd":"x"})",
          R"({"id":1.5,"cmd":"x"})", R"({"id":9007199254740992,"cmd":"x"})"}) {
        const auto result = parse_ipc_message(text);
        EXPECT_FALSE(result.call) << text;
        EXPECT_FALSE(result.failed_id) << text;
    }
}

// Letters, digits, '-', '/', ':' and '_' pass; empty names, spaces, quotes and parentheses are
// refused.
TEST(IpcMessage, EventNamesAndOrigin) {
    EXPECT_TRUE(is_valid_event_name("window-resized"));
    EXPECT_TRUE(is_valid_event_name("a/b:c_d"));
    EXPECT_FALSE(is_valid_event_name(""));
    EXPECT_FALSE(is_valid_event_name("a b"));
    EXPECT_FALSE(is_valid_event_name("x\");alert(1)//"));

    // Only the app scheme with host exactly localhost, no port, and a path starting with '/'
    // passes.
    EXPECT_TRUE(is_app_uri("app://localhost/"));
    EXPECT_TRUE(is_app_uri("app://localhost/index.html#x"));
    EXPECT_FALSE(is_app_uri("app://localhost"));
    EXPECT_FALSE(is_app_uri("app://localhost.evil.example/"));
    EXPECT_FALSE(is_app_uri("app://localhost:8080/"));
    EXPECT_FALSE(is_app_uri("https://localhost/"));
    EXPECT_FALSE(is_app_uri("about:blank"));
}

// deep holds 60000 nested arrays, far past the 512 levels the reason names. The fault's key is the
// payload's top-level member, even when the fault sits deeper inside it.
TEST(IpcMessage, ReadingFaultsFailTheArgumentOrTheMessage) {
    // Inside the payload: the call goes on to its command, which refuses that argument.
    const std::string deep = std::string(60000, '[') + std::string(60000, ']');
    for (const auto& [text, key, reason] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {R"({"id":4,"cmd":"write_node_values","payload":{"entries":[{"value":5,"value":"x"}]}})", "entries",
              "duplicate field `value`"},
             {R"({"id":4,"cmd":"x","payload":{"value":)" + deep + "}}", "value", "nested deeper than 512 levels"}}) {
        const auto result = parse_ipc_message(text);
        ASSERT_TRUE(result.call);
        ASSERT_TRUE(result.call->argument_fault);
        EXPECT_EQ(result.call->argument_fault->key, key);
        EXPECT_EQ(result.call->argument_fault->reason, reason);
    }
    // Elsewhere: the message is answered with the fault.
    const auto result = parse_ipc_message(R"({"id":4,"cmd":"x","cmd":"y","payload":{}})");
    // A second cmd lies outside the payload, so the message fails with the reason given in error,
    // answered by id 4.
    EXPECT_FALSE(result.call);
    EXPECT_EQ(result.failed_id, 4u);
    EXPECT_EQ(result.error, "invalid IPC message: duplicate field `cmd`");
}

}  // namespace
}  // namespace qm::shell

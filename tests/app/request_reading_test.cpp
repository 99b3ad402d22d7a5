// Request lines as the headless runner reads them: each line's exact answer, whether its arguments reach a record
// (echoed back) or are refused (envelope, argument faults, types, ranges, missing members, write entries).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/headless_runner.hpp"
#include "commands/browse/browse_commands.hpp"
#include "commands/write/write_commands.hpp"
#include "state/task_runtime.hpp"
#include "test_support.hpp"

namespace qm::app {
namespace {

// Carries one member of each kind that reading has to handle: a required string, an optional
// string, a u16, a bool, a list of strings and any JSON. The order in fields() is the order in
// which members are checked, so when several members are wrong the earliest one in that order is
// the one reported, wherever it stands in the text.
struct EveryKindRequest {
    std::string name;
    std::optional<std::string> note;
    std::uint16_t port = 0;
    bool pinned = false;
    std::vector<std::string> ids;
    Json settings;

    // A missing note reads as absent, while every other member is required, as the cases below
    // show.
    static constexpr auto fields() {
        return std::make_tuple(Field{"name", &EveryKindRequest::name}, Field{"note", &EveryKindRequest::note},
                               Field{"port", &EveryKindRequest::port}, Field{"pinned", &EveryKindRequest::pinned},
                               Field{"ids", &EveryKindRequest::ids}, Field{"settings", &EveryKindRequest::settings});
    }
};

// Sends every member back as a tree so each case can see exactly what reading stored; an absent
// note comes back as null.
asio::awaitable<Json> echo_every_kind(commands::CommandContext&, const EveryKindRequest& arguments) {
    co_return Json{{"name", arguments.name}, {"note", arguments.note ? Json(*arguments.note) : Json()},
                   {"port", arguments.port}, {"pinned", arguments.pinned},
                   {"ids", arguments.ids},   {"settings", arguments.settings}};
}

class RequestReading : public ::testing::Test {
public:
    // Members start in the order they are declared, so out_ exists before output_ writes to it,
    // and output_ and dispatcher_ exist before runner_ takes them.
    RequestReading()
        : output_(std::make_shared<HeadlessOutput>(out_)),
          dispatcher_(commands_(), testing::in_memory_state(), state::TaskRuntime::instance().executor()),
          runner_(output_, dispatcher_, std::make_shared<testing::FakeAppHandle>()) {}

    // The answer line of one request line, without its line end.
    std::string answer(const std::string& line) {
        // Clears the stream so that only this line's answer is read.
        out_.str("");
        runner_.handle_line(line);
        // echo runs as a task, so the answer may not be written until pending work is done and
        // flush has pushed it into the stream.
        runner_.wait_for_pending();
        output_->flush();
        std::string text = out_.str();
        // Removes one line end, so the cases give answers without it; a line that produced two
        // answers keeps both, and the comparison fails.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

private:
    // The write and browse commands are here for the hot-command cases; echo is added as a task
    // like those.
    static std::vector<commands::Command> commands_() {
        std::vector<commands::Command> all = commands::write_commands();
        for (auto& command : commands::browse_commands()) all.push_back(std::move(command));
        all.push_back(commands::run_as_task<EveryKindRequest>("echo", echo_every_kind));
        return all;
    }

    std::ostringstream out_;
    std::shared_ptr<HeadlessOutput> output_;
    Dispatcher dispatcher_;
    HeadlessRunner runner_;
};

struct Case {
    std::string line;
    std::string answer;
};

void expect_answers(RequestReading& fixture, const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(fixture.answer(c.line), c.answer) << c.line;
}

// Inside an answer, the quotes of this message are escaped, so the raw string holds
// backslash-quote pairs.
const std::string shape_refusal = R"(invalid request line: expected {\"id\":N,\"cmd\":\"NAME\",\"args\":{...}})";

// nested(2) gives "[[]]"; each bracket pair is one level.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(RequestReading, EnvelopesAreAcceptedOrRefusedAsAWhole) {
    // Leaves out note, so every echo of it shows note as null.
    const std::string ok_args = R"("args":{"name":"n","port":1,"pinned":true,"ids":[],"settings":null})";
    const std::string echoed = R"("ok":{"name":"n","note":null,"port":1,"pinned":true,"ids":[],"settings":null}})";
    // Text that is not a whole JSON value, including trailing text, a trailing comma or any bad
    // token anywhere in the line, is answered with id null. Well-formed text of the wrong shape
    // keeps its id. A duplicate inside the id keeps the first value. A 600-level id comes back as
    // 511 array levels around null, which with the answer's own object makes 512. A byte order
    // mark, outer spaces, unknown members and any id value are all accepted.
    const std::vector<Case> cases{
        {"not json", R"({"id":null,"err":")" + shape_refusal + "\"}"},
        {R"({"id":1,"cmd":"echo",)" + ok_args + "} x", R"({"id":null,"err":")" + shape_refusal + "\"}"},
        {R"({"id":1,"cmd":"echo",)" + ok_args + ",}", R"({"id":null,"err":")" + shape_refusal + "\"}"},
        {R"([{"id":1,"cmd":"echo"}])", R"({"id":null,"err":")" + shape_refusal + "\"}"},
        {R"({"id":1,"cmd":5})", R"({"id":1,"err":")" + shape_refusal + "\"}"},
        {R"({"id":1,"args":{}})", R"({"id":1,"err":")" + shape_refusal + "\"}"},
        {R"({"id":1,"cmd":"echo","cmd":"echo",)" + ok_args + "}",
         R"({"id":1,"err":"invalid request line: duplicate field `cmd`"})"},
        {R"({"id":1,"id":2,"cmd":"echo",)" + ok_args + "}",
         R"({"id":1,"err":"invalid request line: duplicate field `id`"})"},
        {R"({"id":{"a":1,"a":2},"cmd":"echo",)" + ok_args + "}",
         R"({"id":{"a":1},"err":"invalid request line: duplicate field `a`"})"},
        {R"({"id":)" + nested(600) + R"(,"cmd":"echo",)" + ok_args + "}",
         R"({"id":)" + std::string(511, '[') + "null" + std::string(511, ']') +
             R"(,"err":"invalid request line: nested deeper than 512 levels"})"},
        {R"({"id":1,"cmd":"echo",)" + ok_args + R"(,"args":{}})",
         R"({"id":1,"err":"invalid request line: duplicate field `args`"})"},
        // The id comes back as it was sent, whatever it is; a missing one as null.
        {R"({"cmd":"echo",)" + ok_args + "}", R"({"id":null,)" + echoed},
        {R"( {"args":{"port":1,"ids":[],"settings":null,"pinned":true,"name":"n"},"cmd":"echo","id":[1,"x",{}]} )",
         R"({"id":[1,"x",{}],)" + echoed},
        {R"({"id":-2.5e0,"cmd":"echo",)" + ok_args + R"(,"other":[{"x":1}]})", R"({"id":-2.5,)" + echoed},
        {"\xEF\xBB\xBF"
         R"({"id":3,"cmd":"echo",)" +
             ok_args + "}",
         R"({"id":3,)" + echoed},
        {R"({"id":3,"cmd":"no_such",)" + ok_args + "}", R"({"id":3,"err":"Command no_such not found"})"},
        {R"({"id":3,"cmd":"no_such","args":{"a":1,"a":2}})", R"({"id":3,"err":"Command no_such not found"})"},
        // Texts the reader refuses anywhere in the line: invalid UTF-8, lone surrogates, control characters,
        // numbers out of range, bad escapes, leading zeros.
        {R"({"id":4,"cmd":"echo","args":{"name":")"
         "\xC3\x28"
         R"("}})",
         R"({"id":null,"err":")" + shape_refusal + "\"}"},
        {R"({"id":4,"cmd":"echo","args":{"name":")"
         "\xED\xA0\x80"
         R"("}})",
         R"({"id":null,"err":")" + shape_refusal + "\"}"},
        {R"({"id":4,"cmd":"echo","args":{"name":"\ud800"}})", R"({"id":null,"err":")" + shape_refusal + "\"}"},
        {R"({"id":4,"cmd":"echo","args":{"name":"\udc00\ud800"}})", R"({"id":null,"err":")" + shape_refusal + "\"}"},
        {"{\"id\":4,\"cmd\":\"echo\",\"args\":{\"name\":\"a\tb\"}}", R"({"id":null,"err":")" + shape_refusal + "\"}"},
        {R"({"id":4,"cmd":"echo","args":{"port":1e999}})", R"({"id":null,"err":")" + shape_refusal + "\"}"},
        {R"({"id":4,"cmd":"echo","args":{"port":01}})", R"({"id":null,"err":")" + shape_refusal + "\"}"},
        {R"({"id":4,"cmd":"echo","args":{"port":1.}})", R"({"id":null,"err":")" + shape_refusal + "\"}"},
        {R"({"id":4,"cmd":"echo","args":{"name":"\x"}})", R"({"id":null,"err":")" + shape_refusal + "\"}"},
        {R"({"id":4,"cmd":"echo","args":{"name":"\u12"}})", R"({"id":null,"err":")" + shape_refusal + "\"}"},
        {R"({"id":4,"cmd":"echo","args":{"pinned":tru}})", R"({"id":null,"err":")" + shape_refusal + "\"}"},
        {R"({"id":4,"cmd":"echo","args":{"name":"n")", R"({"id":null,"err":")" + shape_refusal + "\"}"},
    };
    // Each line is sent on its own, and its single answer line must match exactly.
    expect_answers(*this, cases);
}

TEST_F(RequestReading, ArgumentsReachTheirRecordOrAreRefusedByName) {
    // Every case sends id 7, so every answer, good or refused, carries id 7.
    const auto echo = [](const std::string& args) { return R"({"id":7,"cmd":"echo","args":)" + args + "}"; };
    // Builds the refusal the runner writes for one argument: the member's name, the command, and
    // the reason, with the reason's quotes escaped as they are in the answer.
    const auto refused = [](const std::string& key, const std::string& reason) {
        return R"({"id":7,"err":"invalid args `)" + key + "` for command `echo`: " + reason + "\"}";
    };
    // The members after port, shared by the first two cases.
    const std::string rest = R"("pinned":false,"ids":["a"],"settings":{"b":[1,2.5,null],"a":"x"})";
    // Escapes are decoded, a surrogate pair included, and -0 reads as port 0. Args given as {},
    // [], null or left out all fail on the first required member. 1E2 counts as floating point
    // even though its value is whole. 18446744073709551616 is 2^64, past uint64, so it is read as
    // floating point. -9223372036854775809 is one below the int64 minimum and is shown rounded to
    // -9223372036854775808.0. At 510 levels, ids passes the depth rule (two outer levels + 510 =
    // 512), and port, which comes earlier in declared order, is then reported missing.
    const std::vector<Case> cases{
        {echo(R"({"name":"n\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u0041","note":"x","port":65535,)" + rest + "}"),
         R"({"id":7,"ok":{"name":"n\"\\/\b\f\n\r\té😀A","note":"x","port":65535,"pinned":false,"ids":["a"],)"
         R"("settings":{"b":[1,2.5,null],"a":"x"}}})"},
        {echo(R"({"name":"é","note":null,"port":-0,)" + rest + R"(,"extra":{"deep":[[{}]]}})"),
         R"({"id":7,"ok":{"name":"é","note":null,"port":0,"pinned":false,"ids":["a"],)"
         R"("settings":{"b":[1,2.5,null],"a":"x"}}})"},
        // White space anywhere between the members, and the arguments sent after the command or before it.
        {echo(" {\t\"name\" : \"n\" ,  \"port\":1 ,\"pinned\" :false, \"ids\":[ \"a\" ] ,\"settings\": [ ] } "),
         R"({"id":7,"ok":{"name":"n","note":null,"port":1,"pinned":false,"ids":["a"],"settings":[]}})"},
        {R"({"args":{"settings":0,"ids":[],"pinned":true,"port":2,"note":"m","name":"n"},"id":7,"cmd":"echo"})",
         R"({"id":7,"ok":{"name":"n","note":"m","port":2,"pinned":true,"ids":[],"settings":0}})"},
        {echo("{}"), refused("name", "command echo missing required key name")},
        {echo("[]"), refused("name", "command echo missing required key name")},
        {echo("null"), refused("name", "command echo missing required key name")},
        {R"({"id":7,"cmd":"echo"})", refused("name", "command echo missing required key name")},
        {echo(R"({"name":1})"), refused("name", "invalid type: integer `1`, expected a string")},
        {echo(R"({"name":null})"), refused("name", "invalid type: null, expected a string")},
        {echo(R"({"name":"n","note":5})"), refused("note", "invalid type: integer `5`, expected a string")},
        {echo(R"({"name":"n","note":[]})"), refused("note", "invalid type: sequence, expected a string")},
        {echo(R"({"name":"n"})"), refused("port", "command echo missing required key port")},
        {echo(R"({"name":"n","port":65536})"), refused("port", "invalid value: integer `65536`, expected u16")},
        {echo(R"({"name":"n","port":-1})"), refused("port", "invalid value: integer `-1`, expected u16")},
        {echo(R"({"name":"n","port":1.5})"), refused("port", "invalid type: floating point `1.5`, expected u16")},
        {echo(R"({"name":"n","port":1E2})"), refused("port", "invalid type: floating point `100.0`, expected u16")},
        {echo(R"({"name":"n","port":18446744073709551616})"),
         refused("port", "invalid type: floating point `18446744073709551616.0`, expected u16")},
        {echo(R"({"name":"n","port":-9223372036854775809})"),
         refused("port", "invalid type: floating point `-9223372036854775808.0`, expected u16")},
        {echo(R"({"name":"n","port":"1"})"), refused("port", R"(invalid type: string \"1\", expected u16)")},
        {echo(R"({"name":"n","port":{}})"), refused("port", "invalid type: map, expected u16")},
        {echo(R"({"name":"n","port":1,"pinned":0})"),
         refused("pinned", "invalid type: integer `0`, expected a boolean")},
        {echo(R"({"name":"n","port":1,"pinned":true,"ids":"a"})"),
         refused("ids", R"(invalid type: string \"a\", expected a sequence)")},
        {echo(R"({"name":"n","port":1,"pinned":true,"ids":["a",false]})"),
         refused("ids", "invalid type: boolean `false`, expected a string")},
        {echo(R"({"name":"n","port":1,"pinned":true,"ids":["a",["b"]]})"),
         refused("ids", "invalid type: sequence, expected a string")},
        {echo(R"({"name":"n","port":1,"pinned":true,"ids":[]})"),
         refused("settings", "command echo missing required key settings")},
        // The first failing field in declared order decides, wherever it stands in the text.
        {echo(R"({"ids":[1],"port":"x","name":2})"), refused("name", "invalid type: integer `2`, expected a string")},
        {echo(R"({"name":"n","name":"m"})"), refused("name", "duplicate field `name`")},
        {echo(R"({"settings":{"a":{"b":1,"b":2}},"name":"n"})"), refused("settings", "duplicate field `b`")},
        {echo(R"({"name":"n","ids":)" + nested(520) + "}"), refused("ids", "nested deeper than 512 levels")},
        {echo(R"({"name":"n","ids":)" + nested(510) + "}"), refused("port", "command echo missing required key port")},
    };
    // Same per-line check as above, with one answer expected for each line.
    expect_answers(*this, cases);
}

// Objects far past the few names that are compared one by one: a name given again anywhere, also in another
// spelling of the same text, is still refused as before.
TEST_F(RequestReading, NamesGivenTwiceAreFoundInObjectsOfAnySize) {
    // Builds 3000 distinct members, prefix0 to prefix2999, each with the value 0.
    const auto many = [](const std::string& prefix) {
        std::string text;
        for (int index = 0; index < 3000; ++index) text += ",\"" + prefix + std::to_string(index) + "\":" + "0";
        return text;
    };
    // The required members other than settings; each case adds settings and any extra text itself.
    const std::string fields = R"("name":"n","port":1,"pinned":true,"ids":[])";
    // args text goes inside the arguments object, and top_level text goes after it inside the
    // request line.
    const auto echo = [&](const std::string& args, const std::string& top_level = "") {
        return R"({"id":7,"cmd":"echo","args":{)" + fields + args + "}" + top_level + "}";
    };
    // Same refusal shape as before, naming the args member in which the repeat was found.
    const auto refused = [](const std::string& key, const std::string& reason) {
        return R"({"id":7,"err":"invalid args `)" + key + "` for command `echo`: " + reason + "\"}";
    };
    // The shared start of every accepted answer; each case adds the settings it sent.
    const std::string echoed = R"({"id":7,"ok":{"name":"n","note":null,"port":1,"pinned":true,"ids":[],)";
    // 3000 distinct names are accepted in args and at the top level. A repeat of the first or the
    // last name is refused. So is an escaped spelling of m17 that reads as that name, as the
    // expected message shows. A repeat inside a nested object is reported under the args member
    // that contains it. A top-level repeat is refused as the request line.
    const std::vector<Case> cases{
        {echo(R"(,"settings":null)" + many("m")), echoed + R"("settings":null}})"},
        {echo(R"(,"settings":null)", many("top")), echoed + R"("settings":null}})"},
        {echo(R"(,"settings":null)" + many("m") + R"(,"m0":1)"), refused("m0", "duplicate field `m0`")},
        {echo(R"(,"settings":null)" + many("m") + R"(,"m2999":1)"), refused("m2999", "duplicate field `m2999`")},
        {echo(R"(,"settings":null)" + many("m") + R"(,"\u006d17":1)"), refused("m17", "duplicate field `m17`")},
        {echo(R"(,"settings":null)" + many("m") + R"(,"name":"again")"), refused("name", "duplicate field `name`")},
        {echo(R"(,"settings":{"s":0)" + many("s") + R"(,"s":1})"), refused("settings", "duplicate field `s`")},
        {echo(R"(,"settings":null,"extra":{"e":0)" + many("e") + R"(,"e1500":1})"),
         refused("extra", "duplicate field `e1500`")},
        {echo(R"(,"settings":null)", many("top") + R"(,"top0":1)"),
         R"({"id":7,"err":"invalid request line: duplicate field `top0`"})"},
        {echo(R"(,"settings":null)", many("top") + R"(,"cmd":"echo")"),
         R"({"id":7,"err":"invalid request line: duplicate field `cmd`"})"},
    };
    // Same per-line check, with one answer expected for each line.
    expect_answers(*this, cases);
}

// The write and browse commands read and check their arguments before they look up the connection;
// the answer not_found shows that reading passed. Among the top-level members, the first in
// declared order decides: with connId wrong or missing, connId is reported before nodeIds or
// entries. A write entry is read from an object in any member order, with extra members ignored,
// or from an array of exactly three. Within an entry, the member that comes first in the text is
// the one reported, so {node_id:5,data_type:1} names 5, and the reversed order names 1.
TEST_F(RequestReading, HotCommandsReadTheirArgumentsBeforeTheyLookForTheConnection) {
    const auto call = [](const std::string& command, const std::string& args) {
        return R"({"id":9,"cmd":")" + command + R"(","args":)" + args + "}";
    };
    const auto refused = [](const std::string& command, const std::string& key, const std::string& reason) {
        return R"({"id":9,"err":"invalid args `)" + key + "` for command `" + command + "`: " + reason + "\"}";
    };
    // The answer once the arguments are read and no connection named c is found under the
    // fixture's state.
    const std::string not_found = R"({"id":9,"err":"connection 'c' not found"})";
    // One write entry in object form, sent twice in the first write_values case.
    const std::string entry = R"({"node_id":"ns=2;s=A","data_type":"Int32","value":1})";
    const std::vector<Case> cases{
        {call("browse_node", R"({"connId":"c","nodeId":"i=85"})"), not_found},
        {call("browse_node", R"({"nodeId":"i=85","connId":"c","extra":[1,{"x":null}]})"), not_found},
        {call("browse_node", R"({"connId":"c"})"),
         refused("browse_node", "nodeId", "command browse_node missing required key nodeId")},
        {call("browse_node", R"({"connId":"c","nodeId":85})"),
         refused("browse_node", "nodeId", "invalid type: integer `85`, expected a string")},
        {call("read_node_values", R"({"connId":"c","nodeIds":["i=85","ns=2;s=\u00e9"]})"), not_found},
        {call("read_node_values", R"({"connId":"c","nodeIds":[]})"), not_found},
        {call("read_node_values", R"({"connId":"c","nodeIds":{}})"),
         refused("read_node_values", "nodeIds", "invalid type: map, expected a sequence")},
        {call("read_node_values", R"({"connId":"c","nodeIds":["i=85",null]})"),
         refused("read_node_values", "nodeIds", "invalid type: null, expected a string")},
        {call("read_node_values", R"({"connId":7,"nodeIds":"x"})"),
         refused("read_node_values", "connId", "invalid type: integer `7`, expected a string")},
        {call("write_values", R"({"connId":"c","entries":[)" + entry + "," + entry + "]}"), not_found},
        {call("write_values", R"({"connId":"c","entries":[]})"), not_found},
        {call("write_values", R"({"connId":"c","entries":[["ns=2;s=A","Double",{"a":[1.5]}]]})"), not_found},
        {call("write_values", R"({"connId":"c","entries":[{"value":[],"extra":1,"data_type":"x","node_id":"n"}]})"),
         not_found},
        {call("write_values", R"({"connId":"c"})"),
         refused("write_values", "entries", "command write_values missing required key entries")},
        {call("write_values", R"({"connId":"c","entries":{}})"),
         refused("write_values", "entries", "invalid type: map, expected a sequence")},
        {call("write_values", R"({"connId":"c","entries":[)" + entry + R"(,"x"]})"),
         refused("write_values", "entries", R"(invalid type: string \"x\", expected struct WriteEntry)")},
        {call("write_values", R"({"connId":"c","entries":[{"node_id":"n","value":1}]})"),
         refused("write_values", "entries", "missing field `data_type`")},
        {call("write_values", R"({"connId":"c","entries":[{"node_id":5,"data_type":1}]})"),
         refused("write_values", "entries", "invalid type: integer `5`, expected a string")},
        {call("write_values", R"({"connId":"c","entries":[{"data_type":1,"node_id":5}]})"),
         refused("write_values", "entries", "invalid type: integer `1`, expected a string")},
        {call("write_values", R"({"connId":"c","entries":[{"node_id":"n","node_id":"m"}]})"),
         refused("write_values", "entries", "duplicate field `node_id`")},
        {call("write_values", R"({"connId":"c","entries":[["n","Int32"]]})"),
         refused("write_values", "entries", "invalid length 2, expected struct WriteEntry with 3 elements")},
        {call("write_values", R"({"connId":"c","entries":[["n","Int32",1,2,3]]})"),
         refused("write_values", "entries", "invalid length 5, expected fewer elements in array")},
        {call("write_values", R"({"connId":"c","entries":[[1,"Int32"]]})"),
         refused("write_values", "entries", "invalid type: integer `1`, expected a string")},
        {call("write_values", R"({"entries":"x"})"),
         refused("write_values", "connId", "command write_values missing required key connId")},
    };
    // Same per-line check, with one answer expected for each line.
    expect_answers(*this, cases);
}

}  // namespace
}  // namespace qm::app

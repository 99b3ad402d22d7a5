/*
 * Drives the headless runner one request line at a time and checks the JSON lines it writes. Lines
 * go in through handle_line, and answers go out through a shared HeadlessOutput to a stream. Task
 * commands answer later on the task runtime's executor, so each test calls wait_for_pending and
 * then flush before it reads the stream. One test holds a slow command behind a gate to show that
 * later commands answer first. Another checks how emitted events are written. A third checks that
 * duplicate names, deep nesting and an overlong line are refused, each under the id that could be
 * read.
 */
#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <map>
#include <mutex>
#include <sstream>
#include <streambuf>

#include "app/app_commands.hpp"
#include "app/headless_runner.hpp"
#include "state/task_runtime.hpp"
#include "support/eventually.hpp"
#include "test_support.hpp"

namespace qm::app {
namespace {

// Parses every line the output holds; getline also yields a last line without a line end, and
// empty text gives no lines, so each written line has to be one whole JSON value.
std::vector<Json> json_lines_of(const std::string& text) {
    std::vector<Json> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(Json::parse(line));
    return lines;
}

// Ignores every URL, so commands built by app_commands open nothing while the tests run.
class NoOpener final : public UrlOpener {
public:
    void open(const std::string&) override {}
};

// Argument record with a single u16 member; fields() names it for reading, so a `port` outside
// 0..65535, such as 70000 in request 5, is refused by name.
struct PortArguments {
    std::uint16_t port = 0;
    static constexpr auto fields() { return std::make_tuple(Field{"port", &PortArguments::port}); }
};

// The runner's output as it is written, readable by the test while the runner's writer thread still writes.
class SharedText final : public std::streambuf {
public:
    std::string text() const {
        const std::lock_guard lock(mutex_);
        return text_;
    }

protected:
    // Takes one character at a time when the stream has no put area; eof is not stored and is
    // answered with not_eof, so the ostream does not treat it as a failed write.
    int_type overflow(int_type character) override {
        if (traits_type::eq_int_type(character, traits_type::eof())) return traits_type::not_eof(character);
        const std::lock_guard lock(mutex_);
        text_ += traits_type::to_char_type(character);
        return character;
    }
    // Appends whole runs under the same lock as text(), so the test never reads a run that is only
    // partly appended.
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        const std::lock_guard lock(mutex_);
        text_.append(data, static_cast<std::size_t>(count));
        return count;
    }

private:
    // Mutable so that the const text() can still lock it.
    mutable std::mutex mutex_;
    std::string text_;
};

// A slow command and a quick one: the quick one must not wait for the slow one. The slow one is held until the
// test opens `may_answer`, and answers with text it wrote itself, the quick one with a tree.
using Gate = std::shared_ptr<std::atomic<bool>>;

// Polls the gate every 2 ms on the coroutine's own executor instead of blocking, which leaves the
// executor free to answer the quick command meanwhile; once the gate opens it builds a JSON array
// text from the requested port.
asio::awaitable<JsonText> held_scan(Gate may_answer, PortArguments arguments) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!*may_answer) {
        timer.expires_after(std::chrono::milliseconds(2));
        co_await timer.async_wait(asio::use_awaitable);
    }
    co_return JsonText{"[\"127.0.0." + std::to_string(arguments.port) + "\"]"};
}

// The lambda keeps its own copy of the shared gate, so the coroutine it starts can outlive this
// call.
commands::TextTaskBody<PortArguments> slow_scan(Gate may_answer) {
    return [may_answer](commands::CommandContext&, const PortArguments& arguments) {
        return held_scan(may_answer, arguments);
    };
}

// Answers with a tree; unlike slow_scan it never waits, so its answer can come before the held
// scan's.
asio::awaitable<Json> quick_check(commands::CommandContext&, const commands::NoArguments&) {
    co_return Json{{"available", false}};
}

TEST(HeadlessRunner, AnswersConcurrentCommandsAndBadLines) {
    SharedText written;
    std::ostream out(&written);
    auto output = std::make_shared<HeadlessOutput>(out);
    const Gate may_answer = std::make_shared<std::atomic<bool>>(false);
    // Starts from the application's command list, which supplies get_app_info, and then adds the
    // two commands below.
    std::vector<commands::Command> registered = app_commands(std::make_shared<NoOpener>());
    registered.push_back(commands::run_as_task<PortArguments>("scan_network", slow_scan(may_answer)));
    registered.push_back(commands::run_as_task<commands::NoArguments>("check_for_updates", quick_check));
    // Tasks run on the shared runtime's executor, so handle_line returns before the held scan has
    // answered.
    Dispatcher dispatcher(registered, testing::in_memory_state(), state::TaskRuntime::instance().executor());
    auto app = std::make_shared<testing::FakeAppHandle>();
    HeadlessRunner runner(output, dispatcher, app);

    // Seven lines: two tasks, one command answered directly, an unknown name, an out-of-range
    // port, text that is not JSON and an empty line, which gets no answer at all.
    runner.handle_line(R"({"id":1,"cmd":"scan_network","args":{"port":7}})");
    runner.handle_line(R"({"id":2,"cmd":"check_for_updates","args":{}})");
    runner.handle_line(R"({"id":3,"cmd":"get_app_info"})");
    runner.handle_line(R"({"id":4,"cmd":"no_such_command","args":{}})");
    runner.handle_line(R"({"id":5,"cmd":"scan_network","args":{"port":70000}})");
    runner.handle_line("not json");
    runner.handle_line("");
    // The others are answered while the slow command is still held; only then may it answer.
    const auto answered = [&] {
        const std::string text = written.text();
        // Looks for ids 2 to 5 at the start of an answer object; id 1 is left out because it
        // cannot answer until the gate opens.
        for (int id = 2; id <= 5; ++id) {
            if (text.find("{\"id\":" + std::to_string(id) + ",") == std::string::npos) return false;
        }
        return true;
    };
    // Retries until every answer is there, and shows the output written so far if it never is.
    EXPECT_TRUE(testing::eventually(answered, [&] { return written.text(); }));
    *may_answer = true;
    // Waits for the released scan to answer, then flush pushes whatever HeadlessOutput still holds
    // into the stream.
    runner.wait_for_pending();
    output->flush();

    const auto lines = json_lines_of(written.text());
    std::map<int, Json> answers;
    std::vector<int> order;
    for (const Json& line : lines) {
        // The only line with a null id is the error for "not json", since no id could be read from
        // it.
        if (line["id"].is_null()) {
            EXPECT_TRUE(line.contains("err"));
            continue;
        }
        answers[line["id"].get<int>()] = line;
        order.push_back(line["id"].get<int>());
    }
    // Ids 1 to 5 each answered once; with the one error line that makes six lines, because the
    // empty line wrote nothing.
    ASSERT_EQ(answers.size(), 5u) << written.text();
    EXPECT_EQ(lines.size(), 6u) << "one error line for the malformed input, none for the blank one";
    // The held scan's text appears in the reply byte for byte, port 7 included.
    EXPECT_NE(written.text().find("{\"id\":1,\"ok\":[\"127.0.0.7\"]}\n"), std::string::npos) << written.text();
    EXPECT_EQ(to_json_text(answers[2]), R"({"id":2,"ok":{"available":false}})");
    EXPECT_EQ(answers[3]["ok"]["name"], "Quill Marden");
    EXPECT_EQ(to_json_text(answers[4]), R"({"id":4,"err":"Command no_such_command not found"})");
    EXPECT_EQ(answers[5]["err"],
              "invalid args `port` for command `scan_network`: invalid value: integer `70000`, expected u16");
    // The held command answers after every other line, showing that the others did not wait for
    // it.
    EXPECT_EQ(order.back(), 1) << "the slow command answers last";
}

TEST(HeadlessRunner, EventsAreWrittenAsLines) {
    std::ostringstream out;
    auto output = std::make_shared<HeadlessOutput>(out);
    // Events go to the same HeadlessOutput as answers, so flush is needed before the stream is
    // read.
    HeadlessAppHandle app(output, testing::test_context(), "/tmp");
    app.emit("data-change", Json{{"connection_id", "c"}, {"value", 1}});
    output->flush();
    // One line per event, with the name under "event" and the data under "payload".
    EXPECT_EQ(out.str(), "{\"event\":\"data-change\",\"payload\":{\"connection_id\":\"c\",\"value\":1}}\n");
}

// Takes any JSON value, so the depth and duplicate rules apply to the value itself and not only to
// the request line around it.
struct ValueArguments {
    Json value;
    static constexpr auto fields() { return std::make_tuple(Field{"value", &ValueArguments::value}); }
};

// Copies its argument (the copy recursed through every level) and answers it.
Json echo_value(commands::CommandContext&, const ValueArguments& arguments) { return arguments.value; }

// nested_arrays(3) gives "[[[]]]", that is three levels of array.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(HeadlessRunner, RefusesDuplicateMembersAndDeepNestingInTheRequestText) {
    std::ostringstream out;
    auto output = std::make_shared<HeadlessOutput>(out);
    std::vector<commands::Command> registered;
    registered.push_back(
        commands::run_as_task<PortArguments>("scan_network", slow_scan(std::make_shared<std::atomic<bool>>(true))));
    registered.push_back(commands::run_at_once<ValueArguments>("echo", echo_value));
    Dispatcher dispatcher(registered, testing::in_memory_state(), state::TaskRuntime::instance().executor());
    HeadlessRunner runner(output, dispatcher, std::make_shared<testing::FakeAppHandle>());

    // A duplicate inside args is reported under the args member that holds it, a duplicate in the
    // envelope as the request line, and an unknown command by name before its args are read, so
    // its duplicate `a` is never reported.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"id":1,"cmd":"scan_network","args":{"port":7,"port":8}})",
         R"({"id":1,"err":"invalid args `port` for command `scan_network`: duplicate field `port`"})"},
        {R"({"id":2,"cmd":"echo","args":{"value":[{"node_id":"i=1","value":5,"value":"x"}]}})",
         R"({"id":2,"err":"invalid args `value` for command `echo`: duplicate field `value`"})"},
        {R"({"id":3,"cmd":"echo","args":{"value":)" + nested_arrays(60000) + "}}",
         R"({"id":3,"err":"invalid args `value` for command `echo`: nested deeper than 512 levels"})"},
        // The line's own two levels count: 510 more make the 512 allowed.
        {R"({"id":4,"cmd":"echo","args":{"value":)" + nested_arrays(510) + "}}",
         R"({"id":4,"ok":)" + nested_arrays(510) + "}"},
        {R"({"id":5,"id":6,"cmd":"echo","args":{"value":1}})",
         R"({"id":5,"err":"invalid request line: duplicate field `id`"})"},
        {R"({"id":7,"cmd":"echo","args":{"value":1},"args":{"value":2}})",
         R"({"id":7,"err":"invalid request line: duplicate field `args`"})"},
        {R"({"id":8,"cmd":"no_such_command","args":{"a":1,"a":2}})",
         R"({"id":8,"err":"Command no_such_command not found"})"},
    };
    for (const auto& [line, answer] : cases) runner.handle_line(line);
    // No id can be read from a line that was never kept, so its answer carries id null; the limit
    // in the message is 67108864 = 64 × 1024 × 1024 bytes.
    runner.handle_overlong_line();
    runner.wait_for_pending();
    output->flush();

    std::map<std::string, std::string> answers;
    // Keys each answer by its id written as JSON text, so the overlong line's answer is found
    // under "null"; every id here is different, so no answer overwrites another.
    for (const Json& line : json_lines_of(out.str())) answers[to_json_text(line["id"])] = to_json_text(line);
    for (const auto& [line, answer] : cases) {
        // The expected answer's id is parsed and written again, so its key is spelled exactly as
        // in the map built above.
        EXPECT_EQ(answers[to_json_text(Json::parse(answer)["id"])], answer) << line.substr(0, 80);
    }
    EXPECT_EQ(answers["null"], R"({"id":null,"err":"invalid request line: longer than 67108864 bytes"})");
}

}  // namespace
}  // namespace qm::app

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/headless_runner.hpp"
#include "commands/monitor/data_change_event.hpp"
#include "test_support.hpp"

namespace qm::app {
namespace {

using namespace std::chrono_literals;

const std::vector<ReplaceableEvent> node_values = {{"data-change", {"connection_id", "node_id"}}};

// A stream buffer that holds every write while its gate is shut, as a pipe does once it is full and nobody reads.
class GatedBuffer final : public std::streambuf {
public:
    // True once a write waits at the shut gate.
    bool wait_for_held_write(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return held_ > 0; });
    }
    void open() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    std::string text() {
        const std::lock_guard lock(mutex_);
        return text_;
    }
    int writes() {
        const std::lock_guard lock(mutex_);
        return writes_;
    }

protected:
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        std::unique_lock lock(mutex_);
        ++held_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --held_;
        ++writes_;
        text_.append(data, static_cast<std::size_t>(size));
        return size;
    }
    int_type overflow(int_type ch) override {
        if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
        const char c = traits_type::to_char_type(ch);
        xsputn(&c, 1);
        return ch;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    bool open_ = false;
    int writes_ = 0;
    std::string text_;
};

// A stream buffer that keeps each write apart and lets only as many through as allowed; the next one waits.
class CountedWrites final : public std::streambuf {
public:
    void allow(std::size_t count) {
        {
            const std::lock_guard lock(mutex_);
            allowed_ = count;
        }
        changed_.notify_all();
    }
    // True once `count` writes are done and the next one waits.
    bool wait_for_waiting_write(std::size_t count, std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return writes_.size() == count && waiting_; });
    }
    std::vector<std::string> writes() {
        const std::lock_guard lock(mutex_);
        return writes_;
    }

protected:
    std::streamsize xsputn(const char* data, std::streamsize size) override {
        std::unique_lock lock(mutex_);
        waiting_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return writes_.size() < allowed_; });
        waiting_ = false;
        writes_.emplace_back(data, static_cast<std::size_t>(size));
        return size;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t allowed_ = 0;
    bool waiting_ = false;
    std::vector<std::string> writes_;
};

Json value_of(const char* connection, const char* node, int value) {
    return Json{{"connection_id", connection}, {"node_id", node}, {"value", value}};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Runs `first`, whose line the writer takes and holds at the shut gate, then `rest` while the reader stalls (no
// call may wait for it), opens the gate and returns the lines written.
std::vector<std::string> lines_after_stall(GatedBuffer& buffer, HeadlessOutput& output,
                                           const std::function<void()>& first, const std::function<void()>& rest) {
    auto calls = std::async(std::launch::async, [&] {
        first();
        if (!buffer.wait_for_held_write(10s)) return false;
        rest();
        return true;
    });
    const bool returned = calls.wait_for(10s) == std::future_status::ready;
    buffer.open();
    EXPECT_TRUE(returned) << "a call waited for the reader";
    EXPECT_TRUE(calls.get()) << "the first line never reached the stream";
    output.flush();
    return lines_of(buffer.text());
}

TEST(HeadlessOutput, AStalledReaderHoldsNobodyAndKeepsOneWaitingValuePerNode) {
    GatedBuffer buffer;
    std::ostream stream(&buffer);
    auto output = std::make_shared<HeadlessOutput>(stream, node_values);
    HeadlessAppHandle app(output, testing::test_context(), "/tmp");

    // Every call below would wait for the reader if the output wrote on the caller's thread.
    const auto first = [&] { app.emit("data-change", value_of("c1", "n1", 0)); };
    const auto rest = [&] {
        app.emit("data-change", value_of("c1", "n1", 1));
        output->write_pair_line("id", Json(1), "ok", Json("first"));
        app.emit("data-change", value_of("c1", "n2", 10));
        app.emit("data-change", value_of("c1", "n1", 2));
        app.emit("connection-status", Json{{"connection_id", "c1"}, {"node_id", "n1"}});
        app.emit("data-change", value_of("c2", "n1", 20));  // another connection's node of the same id
        for (int value = 0; value < 10000; ++value) app.emit("data-change", value_of("c1", "n3", value));
        app.emit("data-change", value_of("c1", "n1", 3));
        app.emit("connection-status", Json{{"connection_id", "c1"}, {"node_id", "n1"}});
        output->write_pair_line("id", Json(2), "err", Json("second"));
        app.emit("data-change", Json{{"connection_id", "c1"}, {"value", 4}});  // no node: never replaced
        app.emit("data-change", Json{{"connection_id", "c1"}, {"value", 5}});
    };

    EXPECT_EQ(lines_after_stall(buffer, *output, first, rest),
              (std::vector<std::string>{
                  R"({"event":"data-change","payload":{"connection_id":"c1","node_id":"n1","value":0}})",
                  R"({"id":1,"ok":"first"})",
                  R"({"event":"data-change","payload":{"connection_id":"c1","node_id":"n2","value":10}})",
                  R"({"event":"connection-status","payload":{"connection_id":"c1","node_id":"n1"}})",
                  R"({"event":"data-change","payload":{"connection_id":"c2","node_id":"n1","value":20}})",
                  R"({"event":"data-change","payload":{"connection_id":"c1","node_id":"n3","value":9999}})",
                  R"({"event":"data-change","payload":{"connection_id":"c1","node_id":"n1","value":3}})",
                  R"({"event":"connection-status","payload":{"connection_id":"c1","node_id":"n1"}})",
                  R"({"id":2,"err":"second"})",
                  R"({"event":"data-change","payload":{"connection_id":"c1","value":4}})",
                  R"({"event":"data-change","payload":{"connection_id":"c1","value":5}})",
              }));
    EXPECT_EQ(buffer.writes(), 2) << "the lines that waited behind the first go out in one write";
}

// Live values written straight as text carry their own key: a newer one of the same node still replaces a waiting
// one, whether that was written straight or as a tree, and a key counts only for an event a rule names.
TEST(HeadlessOutput, WrittenValuesReplaceAWaitingValueOfTheSameNode) {
    GatedBuffer buffer;
    std::ostream stream(&buffer);
    auto output = std::make_shared<HeadlessOutput>(stream, std::vector{commands::data_change_replacement()});
    HeadlessAppHandle app(output, testing::test_context(), "/tmp");
    const auto value = [](int n) { return opcua::DataValue{opcua::Variant(opcua::Int32(n)), {}, {}, {}, {}, {}}; };
    const auto written = [&](const char* node, int n) {
        commands::emit_data_change(app, "c1", opcua::NodeId(2, node), value(n));
    };
    const auto tree = [&](const char* node, int n) {
        app.emit(commands::kDataChangeEvent, commands::data_change_event("c1", opcua::NodeId(2, node), value(n)));
    };

    const auto first = [&] { written("n1", 0); };
    const auto rest = [&] {
        written("n1", 1);
        tree("n1", 2);
        written("n2", 5);
        written("n1", 3);
        tree("n2", 6);
        app.emit_text("note", JsonText{"1"}, "same");  // no rule names it: never replaced
        app.emit_text("note", JsonText{"2"}, "same");
    };
    const std::vector<std::string> lines = lines_after_stall(buffer, *output, first, rest);

    const auto line = [](const char* node, int n) {
        return std::string(R"({"event":"data-change","payload":{"connection_id":"c1","node_id":"ns=2;s=)") + node +
               R"(","value":)" + std::to_string(n) + R"(,"status":"Good","source_timestamp":null}})";
    };
    EXPECT_EQ(lines, (std::vector<std::string>{
                         line("n1", 0),
                         line("n1", 3),
                         line("n2", 6),
                         R"({"event":"note","payload":1})",
                         R"({"event":"note","payload":2})",
                     }));
}

// An event line is the JSON text of {"event":name,"payload":payload}, whatever the name holds and whether the
// payload came as a tree or as text already written.
TEST(HeadlessOutput, EventLinesAreTheJsonOfTheNameAndPayload) {
    const std::vector<std::string> names = {"data-change", "quote \" backslash \\ line\n", "bad \xff utf-8", ""};
    const Json payload = Json{{"b", "x\ty"}, {"a", Json::array({1, 2.5, nullptr})}};
    std::ostringstream out;
    std::string expected;
    {
        HeadlessOutput output(out, node_values);
        for (const auto& name : names) {
            output.write_event(name, payload);
            output.write_event_text(name, JsonText{to_json_text(payload)}, std::nullopt);
            const std::string line = to_json_text(Json{{"event", name}, {"payload", payload}}) + "\n";
            expected += line + line;
        }
    }
    EXPECT_EQ(out.str(), expected);
}

// The lines of one round go out in one write, put together in text kept for the next round: a round of short
// lines after a round of long ones writes the short lines only.
TEST(HeadlessOutput, ARoundAfterALongerOneWritesOnlyItsOwnLines) {
    CountedWrites buffer;
    std::ostream stream(&buffer);
    HeadlessOutput output(stream, node_values);
    const auto line = [](const std::string& text) { return R"({"event":"note","payload":")" + text + "\"}\n"; };
    const std::vector<std::string> long_texts = {std::string(3000, 'a'), std::string(3000, 'b')};
    const std::vector<std::string> short_texts = {"c", "d"};

    output.write_event("note", Json("first"));
    ASSERT_TRUE(buffer.wait_for_waiting_write(0, 10s));
    for (const auto& text : long_texts) output.write_event("note", Json(text));
    buffer.allow(1);
    ASSERT_TRUE(buffer.wait_for_waiting_write(1, 10s));  // the long lines are taken, their write waits
    for (const auto& text : short_texts) output.write_event("note", Json(text));
    buffer.allow(3);
    output.flush();

    EXPECT_EQ(buffer.writes(), (std::vector<std::string>{line("first"), line(long_texts[0]) + line(long_texts[1]),
                                                         line(short_texts[0]) + line(short_texts[1])}));
}

TEST(HeadlessOutput, ExitPathsWriteEverythingQueuedBefore) {
    constexpr int count = 200;
    std::string expected;
    for (int n = 0; n < count; ++n)
        expected += R"({"event":"data-change","payload":{"n":)" + std::to_string(n) + "}}\n";

    {  // flush(), as at the end of input
        std::ostringstream out;
        HeadlessOutput output(out, node_values);
        for (int n = 0; n < count; ++n) output.write_event("data-change", Json{{"n", n}});
        output.flush();
        EXPECT_EQ(out.str(), expected);
    }
    {  // the output going away
        std::ostringstream out;
        {
            HeadlessOutput output(out, node_values);
            for (int n = 0; n < count; ++n) output.write_event("data-change", Json{{"n", n}});
        }
        EXPECT_EQ(out.str(), expected);
    }
    // The application's exit, as after an update's installer was started: the process ends with the code given,
    // after its lines (written to standard error here, where the exit's check can see them).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto output = std::make_shared<HeadlessOutput>(std::cerr, node_values);
            HeadlessAppHandle app(output, testing::test_context(), "/tmp");
            for (int n = 0; n < count; ++n) app.emit("data-change", Json{{"n", n}});
            app.exit(3);
        },
        ::testing::ExitedWithCode(3), ::testing::HasSubstr(expected));
}

}  // namespace
}  // namespace qm::app

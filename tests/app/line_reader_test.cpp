/*
 * Feeds LineReader from a string stream with a byte limit and checks which lines come back and
 * which are reported as too long. The cases cover empty lines, a last line without a line end, a
 * line one byte over the limit, lines longer than one chunk read from the stream, and lines
 * exactly at the limit. Empty input gives no lines.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "app/line_reader.hpp"

namespace qm::app {
namespace {

// Each line read, or "<too long>".
std::vector<std::string> read_all(const std::string& input, std::size_t max_line_bytes) {
    std::istringstream stream(input);
    LineReader reader(stream, max_line_bytes);
    std::vector<std::string> lines;
    std::string line;
    // Every outcome other than line and end is recorded as "<too long>", so each expected list
    // shows where a line was dropped and that reading went on after it.
    for (auto outcome = reader.next(line); outcome != LineReader::Outcome::end; outcome = reader.next(line)) {
        lines.push_back(outcome == LineReader::Outcome::line ? line : "<too long>");
    }
    return lines;
}

TEST(LineReader, SplitsLinesAndDropsOnlyTheOverlongOnes) {
    struct Case {
        std::string input;
        std::size_t max_line_bytes;
        std::vector<std::string> lines;
    };
    const std::string huge(200'000, 'x');  // longer than one chunk read from the stream
    const std::vector<Case> cases{
        {"a\n\nbc\n", 10, {"a", "", "bc"}},
        {"a\nlast without newline", 100, {"a", "last without newline"}},
        {"0123456789\n01234567890\nnext\n", 10, {"0123456789", "<too long>", "next"}},
        {"first\n" + huge + "\nafter\n", 1000, {"first", "<too long>", "after"}},
        {"first\n" + huge, 1000, {"first", "<too long>"}},
        {huge + "\n" + huge + "\n", huge.size(), {huge, huge}},
        {"", 10, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_all(c.input, c.max_line_bytes), c.lines) << c.input.substr(0, 40);
    }
}

}  // namespace
}  // namespace qm::app

#pragma once
// Splits a stream into lines of at most a given length, without ever holding more than that of one line: a longer
// line is read to its end, dropped and reported as too long.
#include <cstddef>
#include <istream>
#include <string>

namespace qm::app {

class LineReader {
public:
    LineReader(std::istream& input, std::size_t max_line_bytes);

    enum class Outcome { line, too_long, end };
    // The next line without its '\n' (a last line without one counts too).
    Outcome next(std::string& line);

private:
    bool fill();

    std::istream& input_;
    std::size_t max_line_bytes_;
    std::string pending_;
    std::size_t scanned_ = 0;  // bytes of pending_ known to hold no '\n'
    bool ended_ = false;
};

}  // namespace qm::app

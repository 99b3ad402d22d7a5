#include "app/line_reader.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace qm::app {

LineReader::LineReader(std::istream& input, std::size_t max_line_bytes)
    : input_(input), max_line_bytes_(max_line_bytes) {}

// Takes what the stream has at hand, waiting only when it has nothing: the writer of a pipe may send one line and
// wait for its answer.
bool LineReader::fill() {
    if (ended_) return false;
    std::streambuf& buffer = *input_.rdbuf();
    if (buffer.sgetc() == std::char_traits<char>::eof()) {
        ended_ = true;
        return false;
    }
    std::array<char, 64 * 1024> chunk;
    const std::streamsize wanted = std::min<std::streamsize>(buffer.in_avail(), chunk.size());
    const std::streamsize count = buffer.sgetn(chunk.data(), std::max<std::streamsize>(wanted, 1));
    pending_.append(chunk.data(), static_cast<std::size_t>(count));
    return true;
}

LineReader::Outcome LineReader::next(std::string& line) {
    bool overlong = false;
    while (true) {
        const std::size_t newline = pending_.find('\n', scanned_);
        if (newline != std::string::npos) {
            if (overlong || newline > max_line_bytes_) {
                pending_.erase(0, newline + 1);
                scanned_ = 0;
                return Outcome::too_long;
            }
            line.assign(pending_, 0, newline);
            pending_.erase(0, newline + 1);
            scanned_ = 0;
            return Outcome::line;
        }
        if (pending_.size() > max_line_bytes_) {
            // Keep nothing of a line that is already too long; read on to its end.
            overlong = true;
            pending_.clear();
        }
        scanned_ = pending_.size();
        if (!fill()) {
            if (overlong) return Outcome::too_long;
            if (pending_.empty()) return Outcome::end;
            line = std::move(pending_);
            pending_.clear();
            scanned_ = 0;
            return Outcome::line;
        }
    }
}

}  // namespace qm::app

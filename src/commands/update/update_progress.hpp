#pragma once
// The "update-progress" event of an install: what it carries, how it is sent, and how often while data arrives.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/app_handle.hpp"

namespace qm::commands {

struct UpdateProgress {
    std::string phase;  // "downloading" or "installing"
    std::uint8_t percent = 0;
    std::optional<std::uint64_t> downloaded;
    std::optional<std::uint64_t> total;
};

// Sends the event to the page; a refused emission is dropped, it neither stops nor fails the install.
void emit_update_progress(AppHandle& app, const std::string& phase, std::uint8_t percent,
                          std::optional<std::uint64_t> downloaded, std::optional<std::uint64_t> total);

// downloaded × 100 / total (saturating; a total of 0 divides by 1), capped at 100; 0 without a known total.
std::uint8_t download_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total);

// The least spacing of "downloading" events while data arrives.
constexpr std::chrono::milliseconds update_progress_interval{150};

// Lets an event through when the interval has passed since the last one let through (or since the start).
class ProgressThrottle {
public:
    using Clock = std::chrono::steady_clock;
    explicit ProgressThrottle(Clock::time_point start) : last_(start) {}
    bool due(Clock::time_point now) {
        if (now - last_ < update_progress_interval) return false;
        last_ = now;
        return true;
    }

private:
    Clock::time_point last_;
};

}  // namespace qm::commands

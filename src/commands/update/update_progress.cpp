/*
 * Builds the payload of the "update-progress" event and computes the download percentage; a byte
 * count that is not known goes out as JSON null rather than being left out.
 */
#include "commands/update/update_progress.hpp"

#include <algorithm>
#include <limits>

namespace qm::commands {

namespace {

Json number_or_null(std::optional<std::uint64_t> number) { return number ? Json(*number) : Json(); }

Json update_progress_json(const UpdateProgress& progress) {
    Json payload = Json::object();
    payload["phase"] = progress.phase;
    payload["percent"] = progress.percent;
    payload["downloaded"] = number_or_null(progress.downloaded);
    payload["total"] = number_or_null(progress.total);
    return payload;
}

}  // namespace

void emit_update_progress(AppHandle& app, const std::string& phase, std::uint8_t percent,
                          std::optional<std::uint64_t> downloaded, std::optional<std::uint64_t> total) {
    try {
        app.emit("update-progress", update_progress_json({phase, percent, downloaded, total}));
    } catch (const std::exception&) {
        // the install goes on without this event
    }
}

std::uint8_t download_percent(std::uint64_t downloaded, std::optional<std::uint64_t> total) {
    if (!total) return 0;
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    // Multiplying before dividing keeps whole percents: 50 of 200 bytes gives 5000 / 200 = 25. A
    // count above max / 100 would overflow when multiplied, so it is clamped to the largest value,
    // which the cap below then turns into 100 for any total up to max / 100.
    const std::uint64_t scaled = downloaded > largest / 100 ? largest : downloaded * 100;
    // A total of 0 is divided as 1, so any downloaded byte reads as 100 and none reads as 0.
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(scaled / std::max<std::uint64_t>(*total, 1), 100));
}

}  // namespace qm::commands

/*
 * Turns the geometry file's JSON text into window states keyed by label and back, and fits a
 * stored rectangle onto the current monitors. Parsing reads each entry through small typed readers
 * that reject a missing member, a wrong type or a value outside the target type, and drops the
 * whole entry on any failure. Serialising writes every member of each state under its label.
 * Clamping picks the monitor by overlap area, computed in long long so that position plus size
 * cannot overflow int.
 */
#include "shell/window_state.hpp"

#include <algorithm>
#include <limits>

#include "base/json.hpp"

namespace qm::shell {
namespace {

// Accepts only JSON integers that fit T, leaving target untouched otherwise. An unsigned JSON
// number is checked as uint64 against T's maximum, so a width of 5000000000 fails for uint32; a
// signed one is checked against both bounds as int64, so -1 fails for width but passes for x.
template <typename T>
bool read_integer(const Json& object, const char* name, T& target) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer()) return false;
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
        target = static_cast<T>(value);
        return true;
    }
    const auto value = it->get<std::int64_t>();
    if (value < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        value > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
        return false;
    }
    target = static_cast<T>(value);
    return true;
}

bool read_bool(const Json& object, const char* name, bool& target) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_boolean()) return false;
    target = it->get<bool>();
    return true;
}

// The && chain stops at the first failing member; the entry is dropped in that case anyway, and
// also for a zero width or height.
std::optional<WindowState> read_state(const Json& object) {
    if (!object.is_object()) return std::nullopt;
    WindowState state;
    const bool complete =
        read_integer(object, "width", state.width) && read_integer(object, "height", state.height) &&
        read_integer(object, "x", state.x) && read_integer(object, "y", state.y) &&
        read_integer(object, "prev_x", state.prev_x) && read_integer(object, "prev_y", state.prev_y) &&
        read_bool(object, "maximized", state.maximized) && read_bool(object, "visible", state.visible) &&
        read_bool(object, "decorated", state.decorated) && read_bool(object, "fullscreen", state.fullscreen);
    if (!complete || state.width == 0 || state.height == 0) return std::nullopt;
    return state;
}

// Area shared by two rectangles, zero when they only touch or lie apart. Example: a at (0,0)
// 100x100 and b at (50,50) 100x100 give left 50, top 50, right 100, bottom 100, so 2500.
long long overlap(const Rect& a, const Rect& b) {
    const long long left = std::max<long long>(a.x, b.x);
    const long long top = std::max<long long>(a.y, b.y);
    const long long right =
        std::min<long long>(static_cast<long long>(a.x) + a.width, static_cast<long long>(b.x) + b.width);
    const long long bottom =
        std::min<long long>(static_cast<long long>(a.y) + a.height, static_cast<long long>(b.y) + b.height);
    if (right <= left || bottom <= top) return 0;
    return (right - left) * (bottom - top);
}

}  // namespace

WindowStates parse_window_states(std::string_view text) {
    WindowStates states;
    // Oversized text gives an empty map without being parsed.
    if (text.size() > max_window_state_file_size) return states;
    // With exceptions off, text that is not valid JSON yields a value that fails the object check
    // below, so bad input gives an empty map instead of throwing.
    const Json document = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (!document.is_object()) return states;
    for (const auto& [label, value] : document.items()) {
        if (auto state = read_state(value)) states.emplace(label, *state);
    }
    return states;
}

std::string serialise_window_states(const WindowStates& states) {
    Json document = Json::object();
    for (const auto& [label, state] : states) {
        Json entry = Json::object();
        entry["width"] = state.width;
        entry["height"] = state.height;
        entry["x"] = state.x;
        entry["y"] = state.y;
        entry["prev_x"] = state.prev_x;
        entry["prev_y"] = state.prev_y;
        entry["maximized"] = state.maximized;
        entry["visible"] = state.visible;
        entry["decorated"] = state.decorated;
        entry["fullscreen"] = state.fullscreen;
        document[label] = std::move(entry);
    }
    // The replace handler substitutes invalid UTF-8 in a label instead of throwing.
    return document.dump(2, ' ', false, Json::error_handler_t::replace);
}

Rect clamp_to_monitors(Rect window, const std::vector<Rect>& work_areas, int min_width, int min_height) {
    window.width = std::max(window.width, min_width);
    window.height = std::max(window.height, min_height);
    if (work_areas.empty()) return window;

    const Rect* monitor = nullptr;
    // best starts at 0, so only a strictly positive overlap picks a monitor, and on equal overlap
    // the earlier monitor in the list wins.
    long long best = 0;
    for (const auto& area : work_areas) {
        const auto shared = overlap(window, area);
        if (shared > best) {
            best = shared;
            monitor = &area;
        }
    }
    const bool on_screen = monitor != nullptr;
    if (!on_screen) monitor = &work_areas.front();

    // Example: width 2500 on a 1920-wide monitor with minimum 400 becomes 1920; with minimum 2000
    // it stays 2000, and the x clamp below gives min(x, 1920 - 2000) = -80, then max with 0, so x
    // is 0.
    window.width = std::max(std::min(window.width, monitor->width), min_width);
    window.height = std::max(std::min(window.height, monitor->height), min_height);
    if (!on_screen) {
        // Example: monitor at (0,0) 1920x1080 and window 800x600 give x 560, y 240.
        window.x = monitor->x + (monitor->width - window.width) / 2;
        window.y = monitor->y + (monitor->height - window.height) / 2;
    }
    // Fully inside the monitor; when the minimum is larger than the monitor, keep the top-left corner visible.
    window.x = std::max(std::min(window.x, monitor->x + monitor->width - window.width), monitor->x);
    window.y = std::max(std::min(window.y, monitor->y + monitor->height - window.height), monitor->y);
    return window;
}

}  // namespace qm::shell

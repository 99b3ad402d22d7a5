#pragma once
// The window-geometry file: parse, serialise and keep a stored geometry on screen.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::shell {

struct WindowState {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t prev_x = 0;
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = false;
    bool fullscreen = false;

    bool operator==(const WindowState&) const = default;
};

// Keyed by window label.
using WindowStates = std::map<std::string, WindowState>;

// The largest file the reader accepts; anything bigger counts as absent.
inline constexpr std::size_t max_window_state_file_size = 64 * 1024;

// Reads the file's text. A document that is not a JSON object counts as empty; a window whose entry is
// missing a member, has a wrong type or a value out of range (or a zero size) is left out. Never throws.
WindowStates parse_window_states(std::string_view text);

// The file's text: one object keyed by label, members in fixed order, indented by two blanks.
std::string serialise_window_states(const WindowStates& states);

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const Rect&) const = default;
};

// Places a stored geometry on screen: the size is raised to the minimum and reduced to the chosen monitor's
// work area (never below the minimum), and the window is moved fully inside that monitor. The monitor is the
// one the window overlaps most; a window on no monitor is centred on the first one. Without monitors only the
// minimum size is applied.
Rect clamp_to_monitors(Rect window, const std::vector<Rect>& work_areas, int min_width, int min_height);

}  // namespace qm::shell

#pragma once
// What the shell's own plug-ins may do with a window; the GTK window implements it, tests fake it.
#include <string>
#include <vector>

#include "shell/window_state.hpp"

namespace qm::shell {

class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual std::string label() const = 0;
    // Size and position while neither maximized nor full screen (logical pixels).
    virtual Rect normal_geometry() const = 0;
    // Where the window is right now (differs from the normal geometry while maximized).
    virtual Rect current_geometry() const = 0;
    virtual bool is_maximized() const = 0;
    virtual bool is_fullscreen() const = 0;
    virtual bool is_visible() const = 0;
    virtual bool is_decorated() const = 0;
    virtual int min_width() const = 0;
    virtual int min_height() const = 0;
    // Work areas of the connected monitors, the primary one first.
    virtual std::vector<Rect> monitor_work_areas() const = 0;

    virtual void set_geometry(const Rect& geometry) = 0;
    virtual void set_maximized(bool maximized) = 0;
    virtual void set_fullscreen(bool fullscreen) = 0;
    virtual void set_decorated(bool decorated) = 0;
};

}  // namespace qm::shell

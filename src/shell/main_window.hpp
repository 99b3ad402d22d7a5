#pragma once
// The frameless, transparent GTK main window with edge resizing and geometry tracking.
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "shell/shell_context.hpp"
#include "shell/window_control.hpp"

namespace qm::shell {

struct MainWindowEvents {
    std::function<void()> close_requested;  // the window manager asked to close the window
    std::function<void(int, int)> resized;  // size or maximized state changed: width, height
    std::function<void()> settled;          // geometry stopped changing for a moment
};

class MainWindow final : public WindowControl {
public:
    MainWindow(const WindowConfig& config, const std::vector<std::uint8_t>& icon_rgba, MainWindowEvents events);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    GtkWindow* gtk_window() const { return window_; }
    // Puts the web view into the window and turns presses on its outer edge into resize operations.
    void set_content(GtkWidget* view);
    void show();

    void minimize();
    void toggle_maximize();
    // Starts a window move at the pointer's position with the left button held.
    void begin_move();

    // WindowControl
    std::string label() const override { return label_; }
    Rect normal_geometry() const override;
    Rect current_geometry() const override;
    bool is_maximized() const override;
    bool is_fullscreen() const override;
    bool is_visible() const override;
    bool is_decorated() const override;
    int min_width() const override { return min_width_; }
    int min_height() const override { return min_height_; }
    std::vector<Rect> monitor_work_areas() const override;
    void set_geometry(const Rect& geometry) override;
    void set_maximized(bool maximized) override;
    void set_fullscreen(bool fullscreen) override;
    void set_decorated(bool decorated) override;

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
    static gboolean on_content_press(GtkWidget*, GdkEventButton*, gpointer self);
    static gboolean on_settle_timeout(gpointer self);

    void geometry_changed();
    void record_normal_geometry();

    GtkWindow* window_ = nullptr;
    std::string label_;
    bool resizable_ = true;
    int min_width_ = 1;
    int min_height_ = 1;
    Rect normal_;
    int last_width_ = 0;
    int last_height_ = 0;
    bool last_maximized_ = false;
    GdkWindowState state_ = GdkWindowState(0);
    guint settle_timer_ = 0;
    // Where the left button last went down on the page (root coordinates): a move started later by the page's
    // drag region is anchored there, so the window follows the pointer exactly.
    std::optional<std::pair<int, int>> last_press_;
    MainWindowEvents events_;
};

}  // namespace qm::shell

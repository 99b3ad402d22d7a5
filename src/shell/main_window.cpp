/*
 * Wraps a GTK toplevel as the program's main window and reports its geometry to the shell. The
 * constructor applies the window config and connects the delete, configure and window-state
 * signals. Every configure or state change goes through geometry_changed, which reports size
 * changes at once and restarts a timer whose expiry records the normal geometry and raises
 * settled. normal_ keeps the last rectangle seen while neither maximized nor fullscreen, so it can
 * still be read while the window is maximized. Left presses on the page's outer border start
 * resize drags, and their positions anchor later moves.
 */
#include "shell/main_window.hpp"

#include "shell/guarded_callback.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <tuple>

namespace qm::shell {
namespace {

constexpr int resize_border = 5;  // px along the window's edges that start a resize
constexpr guint settle_delay_ms = 500;

}  // namespace

MainWindow::MainWindow(const WindowConfig& config, const std::vector<std::uint8_t>& icon_rgba, MainWindowEvents events)
    : label_(config.label),
      resizable_(config.resizable),
      min_width_(config.min_width.value_or(1)),
      min_height_(config.min_height.value_or(1)),
      normal_{0, 0, config.width, config.height},
      events_(std::move(events)) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // Takes over the floating reference, so the window stays alive until the destructor's
    // g_object_unref, after gtk_widget_destroy.
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, config.title.c_str());
    gtk_window_set_default_size(window_, config.width, config.height);
    gtk_window_set_resizable(window_, config.resizable);
    gtk_window_set_decorated(window_, config.decorations);
    if (config.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);

    GdkGeometry hints{};
    hints.min_width = min_width_;
    hints.min_height = min_height_;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);

    if (config.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
        // When the screen offers no RGBA visual the window keeps its default visual; app-paintable
        // is set either way.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window_), visual);
        gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    }

    // Only an exact 32 x 32 RGBA buffer (4,096 bytes) is used; any other size leaves the window
    // without an icon set here.
    if (icon_rgba.size() == 32 * 32 * 4) {
        GdkPixbuf* borrowed =
            gdk_pixbuf_new_from_data(icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr, nullptr);
        // The first pixbuf borrows the vector's bytes and has no destroy function; the copy owns
        // its pixels, so the window's icon does not point into icon_rgba.
        GdkPixbuf* icon = gdk_pixbuf_copy(borrowed);
        gtk_window_set_icon(window_, icon);
        g_object_unref(icon);
        g_object_unref(borrowed);
    }
    if (config.maximized) gtk_window_maximize(window_);
    if (config.fullscreen) gtk_window_fullscreen(window_);

    g_signal_connect(window_, "delete-event", G_CALLBACK(&MainWindow::on_delete), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(&MainWindow::on_configure), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(&MainWindow::on_window_state), this);
}

MainWindow::~MainWindow() {
    // A pending settle timer is removed first, since its callback would otherwise run with a
    // dangling this.
    if (settle_timer_ != 0) g_source_remove(settle_timer_);
    // Handlers are disconnected before the widget is destroyed, so signals emitted during
    // destruction do not reach this object.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(window_);
}

void MainWindow::set_content(GtkWidget* view) {
    gtk_container_add(GTK_CONTAINER(window_), view);
    // Connected before WebKit's own handler, so an edge press never reaches the page.
    g_signal_connect(view, "button-press-event", G_CALLBACK(&MainWindow::on_content_press), this);
}

void MainWindow::show() {
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_window_present(window_);
}

void MainWindow::minimize() { gtk_window_iconify(window_); }

void MainWindow::toggle_maximize() {
    // Unmaximizing is allowed even for a fixed-size window, but maximizing is not. The normal
    // geometry is recorded first so that it survives the maximize.
    if (is_maximized()) {
        gtk_window_unmaximize(window_);
    } else if (resizable_) {
        record_normal_geometry();
        gtk_window_maximize(window_);
    }
}

void MainWindow::begin_move() {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // The device position is a fallback, used only when no left press on the page has been seen.
    if (last_press_) std::tie(x, y) = *last_press_;
    gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
}

Rect MainWindow::normal_geometry() const {
    // While the window is neither maximized nor fullscreen, the live geometry is the normal one;
    // otherwise normal_ holds the last recorded normal rectangle.
    if (!is_maximized() && !is_fullscreen()) return current_geometry();
    return normal_;
}

Rect MainWindow::current_geometry() const {
    Rect rect;
    gtk_window_get_position(window_, &rect.x, &rect.y);
    gtk_window_get_size(window_, &rect.width, &rect.height);
    return rect;
}

bool MainWindow::is_maximized() const {
    return (state_ & GDK_WINDOW_STATE_MAXIMIZED) != 0 || gtk_window_is_maximized(window_);
}

bool MainWindow::is_fullscreen() const { return (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0; }

bool MainWindow::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

bool MainWindow::is_decorated() const { return gtk_window_get_decorated(window_); }

std::vector<Rect> MainWindow::monitor_work_areas() const {
    std::vector<Rect> areas;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    // The primary monitor's work area goes first, and the others keep the display's order after
    // it: with monitors 0, 1 and 2 and primary 1, the list is 1, 0, 2.
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        const Rect rect{area.x, area.y, area.width, area.height};
        if (monitor == primary) {
            areas.insert(areas.begin(), rect);
        } else {
            areas.push_back(rect);
        }
    }
    return areas;
}

void MainWindow::set_geometry(const Rect& geometry) {
    // Drops any centering policy so that it does not override the explicit move below.
    gtk_window_set_position(window_, GTK_WIN_POS_NONE);
    // The default size is set as well as the current size, so a window not yet shown also opens at
    // this size.
    gtk_window_set_default_size(window_, geometry.width, geometry.height);
    gtk_window_resize(window_, geometry.width, geometry.height);
    gtk_window_move(window_, geometry.x, geometry.y);
    // normal_ takes the requested rectangle at once, so normal_geometry returns it even while the
    // window is maximized.
    normal_ = geometry;
}

void MainWindow::set_maximized(bool maximized) {
    if (maximized) {
        gtk_window_maximize(window_);
    } else {
        gtk_window_unmaximize(window_);
    }
}

void MainWindow::set_fullscreen(bool fullscreen) {
    if (fullscreen) {
        gtk_window_fullscreen(window_);
    } else {
        gtk_window_unfullscreen(window_);
    }
}

void MainWindow::set_decorated(bool decorated) { gtk_window_set_decorated(window_, decorated); }

void MainWindow::record_normal_geometry() {
    // Skipped while the window is maximized, fullscreen or hidden, so normal_ never takes a
    // maximized size or the place of an unmapped window.
    if (!is_maximized() && !is_fullscreen() && gtk_widget_get_visible(GTK_WIDGET(window_))) {
        normal_ = current_geometry();
    }
}

void MainWindow::geometry_changed() {
    int width = 0;
    int height = 0;
    gtk_window_get_size(window_, &width, &height);
    const bool maximized = is_maximized();
    // resized fires only when width, height or the maximized state differ from the last report; a
    // pure move sends nothing but still restarts the timer below.
    if (width != last_width_ || height != last_height_ || maximized != last_maximized_) {
        last_width_ = width;
        last_height_ = height;
        last_maximized_ = maximized;
        if (events_.resized) events_.resized(width, height);
    }
    if (settle_timer_ != 0) g_source_remove(settle_timer_);
    // Every change restarts the timer, so settled fires only after 500 ms without configure or
    // state events.
    settle_timer_ = g_timeout_add(settle_delay_ms, &MainWindow::on_settle_timeout, this);
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    guarded("close", [&] {
        auto* window = static_cast<MainWindow*>(self);
        if (window->events_.close_requested) window->events_.close_requested();
    });
    return TRUE;  // the shell ends the application itself, after saving
}

gboolean MainWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
    guarded("configure", [&] { static_cast<MainWindow*>(self)->geometry_changed(); });
    // Returning FALSE lets GTK go on handling the event.
    return FALSE;
}

gboolean MainWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    guarded("window state", [&] {
        auto* window = static_cast<MainWindow*>(self);
        // The state is stored before geometry_changed runs, so is_maximized inside it sees the new
        // state.
        window->state_ = event->new_window_state;
        window->geometry_changed();
    });
    return FALSE;
}

gboolean MainWindow::on_settle_timeout(gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    // Cleared before the callback runs, because returning G_SOURCE_REMOVE ends the source; neither
    // the destructor nor geometry_changed may remove it again.
    window->settle_timer_ = 0;
    guarded("settle", [&] {
        window->record_normal_geometry();
        if (window->events_.settled) window->events_.settled();
    });
    return G_SOURCE_REMOVE;
}

gboolean MainWindow::on_content_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    gboolean handled = FALSE;
    guarded("resize", [&] {
        auto* window = static_cast<MainWindow*>(self);
        if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
            // Recorded for every left press, even one that starts no resize, so that begin_move
            // can anchor there.
            window->last_press_ = std::pair{static_cast<int>(event->x_root), static_cast<int>(event->y_root)};
        }
        if (event->type != GDK_BUTTON_PRESS || event->button != 1 || !window->resizable_ || window->is_maximized() ||
            window->is_fullscreen()) {
            return;
        }
        int origin_x = 0;
        int origin_y = 0;
        // Root coordinates are made relative to the window's top-left corner: a press at root x
        // 1003 with origin 1000 gives x 3, which is below 5, so it hits the left edge.
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window->window_)), &origin_x, &origin_y);
        const int width = gtk_widget_get_allocated_width(GTK_WIDGET(window->window_));
        const int height = gtk_widget_get_allocated_height(GTK_WIDGET(window->window_));
        const double x = event->x_root - origin_x;
        const double y = event->y_root - origin_y;
        const bool left = x < resize_border;
        const bool right = x >= width - resize_border;
        const bool top = y < resize_border;
        const bool bottom = y >= height - resize_border;
        GdkWindowEdge edge;
        // Corners are tested first, so a press in a 5 x 5 corner square resizes diagonally rather
        // than along one edge.
        if (top && left)
            edge = GDK_WINDOW_EDGE_NORTH_WEST;
        else if (top && right)
            edge = GDK_WINDOW_EDGE_NORTH_EAST;
        else if (bottom && left)
            edge = GDK_WINDOW_EDGE_SOUTH_WEST;
        else if (bottom && right)
            edge = GDK_WINDOW_EDGE_SOUTH_EAST;
        else if (top)
            edge = GDK_WINDOW_EDGE_NORTH;
        else if (bottom)
            edge = GDK_WINDOW_EDGE_SOUTH;
        else if (left)
            edge = GDK_WINDOW_EDGE_WEST;
        else if (right)
            edge = GDK_WINDOW_EDGE_EAST;
        else
            return;
        gtk_window_begin_resize_drag(window->window_, edge, static_cast<gint>(event->button),
                                     static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
        // Returning TRUE keeps the press from WebKit; presses away from the border return FALSE
        // and reach the page.
        handled = TRUE;
    });
    return handled;
}

}  // namespace qm::shell

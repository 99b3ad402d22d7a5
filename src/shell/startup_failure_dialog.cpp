/*
 * Shows a start-up error in a modal GTK message dialog, and returns quietly when there is no
 * display; the unique_ptr destroys the dialog once gtk_dialog_run returns.
 */
#include "shell/startup_failure_dialog.hpp"

#include <gtk/gtk.h>

#include <memory>

namespace qm::shell {
namespace {

struct WidgetDestroyer {
    void operator()(GtkWidget* widget) const { gtk_widget_destroy(widget); }
};

}  // namespace

void show_startup_failure(const std::string& text) {
    if (!gtk_init_check(nullptr, nullptr)) return;
    const std::unique_ptr<GtkWidget, WidgetDestroyer> dialog(
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", text.c_str()));
    gtk_window_set_title(GTK_WINDOW(dialog.get()), startup_failure_title);
    gtk_window_set_position(GTK_WINDOW(dialog.get()), GTK_WIN_POS_CENTER);
    gtk_dialog_run(GTK_DIALOG(dialog.get()));
}

}  // namespace qm::shell

#include "shell/web_view_settings.hpp"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace qm::shell {
namespace {

void set_feature(WebKitSettings* settings, std::string_view identifier, bool enabled) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (identifier == webkit_feature_get_identifier(feature)) {
            webkit_settings_set_feature_enabled(settings, feature, enabled ? TRUE : FALSE);
            break;
        }
    }
    webkit_feature_list_unref(features);
}

}  // namespace

bool has_gpu_render_node() {
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/dev/dri", error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

void choose_renderer(bool gpu) {
    if (gpu) return;
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", /*overwrite=*/0);
    // WebKit looks for the GPU's render node through an EGL display of its own in this process, which loads the
    // software GL driver only to find none; naming a device that matches no node gives the same answer without
    // it. The web process draws with the CPU and uses no render node either way.
    setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "none", /*overwrite=*/0);
    // GTK probes GL on the first window of a display to pick its visuals, which loads the same driver; the window
    // draws no GL.
    setenv("GDK_GL", "disable", /*overwrite=*/0);
}

GObjectPtr<WebKitSettings> page_settings(bool gpu, bool automation) {
    GObjectPtr<WebKitSettings> owned(webkit_settings_new());
    WebKitSettings* settings = owned.get();
    webkit_settings_set_enable_developer_extras(settings, automation);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, automation);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

    // The page copies texts through the web view's own clipboard interface once the shell has refused the
    // clipboard command, that is after an asynchronous answer, when the user's click no longer counts as a
    // gesture: script must be allowed to write. The same setting lets script paste, which the page never does,
    // so script reads are switched off again, and so is asking for them; the user's own paste (keys, menu)
    // is not affected.
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    set_feature(settings, "DOMPasteAllowed", false);
    set_feature(settings, "DOMPasteAccessRequests", false);

    if (!gpu) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    // One local page: it plays no media, draws no 3D, and never goes back to a previous document.
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_mediasource(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    webkit_settings_set_enable_webrtc(settings, FALSE);
    webkit_settings_set_enable_encrypted_media(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
    return owned;
}

}  // namespace qm::shell

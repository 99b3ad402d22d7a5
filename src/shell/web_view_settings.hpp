#pragma once
// The web view's settings for one local page, and the renderer for machines with and without a GPU.
#include <webkit2/webkit2.h>

#include "shell/gobject_ptr.hpp"

namespace qm::shell {

// True when the machine has a GPU render node (/dev/dri/renderD*).
bool has_gpu_render_node();

// Call before GTK starts and before the first web view. Without a GPU, WebKit's DMA-BUF renderer would draw
// through a software GL stack (Mesa's llvmpipe) in the web process; the shared-memory renderer draws with the
// CPU directly at a fraction of the memory, and the program itself then loads no GL driver. A value the user set
// in the environment is kept.
void choose_renderer(bool gpu);

// Settings for the app's own page: no media, WebGL or history caches it never uses, no hardware acceleration
// without a GPU, clipboard writes from script but no clipboard reads.
GObjectPtr<WebKitSettings> page_settings(bool gpu, bool automation);

}  // namespace qm::shell

/*
 * Deleters that let unique_ptr release GLib resources: GObjectPtr drops one object reference and
 * skips null, and GCharPtr frees its memory with g_free.
 */
#pragma once
// Owning pointers for GLib/GObject references.
#include <glib-object.h>

#include <memory>

namespace qm::shell {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

}  // namespace qm::shell

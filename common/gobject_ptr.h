#pragma once
// Ownership of a GObject reference: the reference is dropped with the owner.

#include <glib-object.h>

#include <memory>

namespace common {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace common

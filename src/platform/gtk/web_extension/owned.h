// One owner for GLib's reference-counted and allocated objects, in both halves of the backend:
// a unique pointer whose deleter is the object's own free function, so that nothing frees by
// hand. GLib alone: the web process's half includes nothing of the UI process's.
#pragma once

#include <glib-object.h>

#include <memory>

namespace platform::gtk {

template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* object) const {
    if (object) Free(object);
  }
};

template <class T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

template <class T>
using GOwned = Owned<T, g_object_unref>;
using GFreed = Owned<gchar, g_free>;
using GErrorOwned = Owned<GError, g_error_free>;
using GBytesOwned = Owned<GBytes, g_bytes_unref>;

// The destroy notify of data handed to GLib as a T*, which GLib holds from then on.
template <class T>
void delete_held(gpointer data) {
  delete static_cast<T*>(data);
}

// Takes a reference now, released by the holder.
template <class T>
GOwned<T> g_ref(T* object) {
  return GOwned<T>(static_cast<T*>(g_object_ref(object)));
}

}  // namespace platform::gtk

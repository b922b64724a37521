// One owner for the engine's reference-counted and allocated objects: a unique pointer whose
// deleter is the object's own free function, so that nothing in the backend frees by hand.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace platform::gtk {

template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* object) const {
    if (object) Free(object);
  }
};

// An icon list holds a reference on each of its pixbufs.
inline void free_object_list(GList* list) { g_list_free_full(list, g_object_unref); }

template <class T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

template <class T>
using GOwned = Owned<T, g_object_unref>;
using GFreed = Owned<gchar, g_free>;
using GErrorOwned = Owned<GError, g_error_free>;
using GBytesOwned = Owned<GBytes, g_bytes_unref>;
using GUriOwned = Owned<GUri, g_uri_unref>;
using ObjectList = Owned<GList, free_object_list>;
using OriginOwned = Owned<WebKitSecurityOrigin, webkit_security_origin_unref>;
using FilterOwned = Owned<WebKitUserContentFilter, webkit_user_content_filter_unref>;
using ScriptOwned = Owned<WebKitUserScript, webkit_user_script_unref>;
using CredentialOwned = Owned<WebKitCredential, webkit_credential_free>;
using EventOwned = Owned<GdkEvent, gdk_event_free>;
using RegionOwned = Owned<cairo_region_t, cairo_region_destroy>;

// Takes a reference now, released by the holder.
template <class T>
GOwned<T> g_ref(T* object) {
  return GOwned<T>(static_cast<T*>(g_object_ref(object)));
}

}  // namespace platform::gtk

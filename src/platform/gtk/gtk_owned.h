// The holder of web_extension/owned.h for the UI process's engine objects: each alias names
// the object's own free function.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/web_extension/owned.h"

namespace platform::gtk {

// An icon list holds a reference on each of its pixbufs.
inline void free_object_list(GList* list) { g_list_free_full(list, g_object_unref); }

using ObjectList = Owned<GList, free_object_list>;
using OriginOwned = Owned<WebKitSecurityOrigin, webkit_security_origin_unref>;
using FilterOwned = Owned<WebKitUserContentFilter, webkit_user_content_filter_unref>;
using ScriptOwned = Owned<WebKitUserScript, webkit_user_script_unref>;
using CredentialOwned = Owned<WebKitCredential, webkit_credential_free>;
using EventOwned = Owned<GdkEvent, gdk_event_free>;
using RegionOwned = Owned<cairo_region_t, cairo_region_destroy>;
using DateTimeOwned = Owned<GDateTime, g_date_time_unref>;

}  // namespace platform::gtk

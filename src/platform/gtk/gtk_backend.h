// The GTK 3 / WebKitGTK 4.1 backend.
//
// What a page in one of its windows sees. In the top frame, before any script of the page
// runs, the backend defines:
//
//   window.__corvelindInvoke(key, args) -> Promise
//       Calls the native command `key` with `args` (a JSON-serialisable value, normally an
//       object of named arguments; absent: {}). Resolves with the command's answer, or
//       rejects with its error text (a string), such as "Command KEY not allowed by ACL".
//   window.__corvelindListen(event, handler) -> function
//       Calls handler({event, payload}) for each event emitted to the page; calling the
//       returned function stops listening.
//
// Sub-frames get neither, and cannot reach the native side at all: the message channel
// lives in a script world of the top frame that page scripts cannot enter, and the access
// check is made with the address of the document the top frame shows.
#pragma once

namespace platform::gtk {
// Makes the GTK backend the default one and shows fatal dialogs as GTK dialogs where the
// macOS dialog helper is missing.
void install();
}  // namespace platform::gtk

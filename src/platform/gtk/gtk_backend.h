// The GTK 3 / WebKitGTK 4.1 backend.
//
// What a page in one of its windows sees. In every frame, before any script of the page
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
// Only the top frame reaches the native side: the message channel lives in a script world
// of the top frame that page scripts cannot enter, and the access check is made with the
// address of the document the top frame shows. A sub-frame of the top page's origin (which
// may script that page anyway) is handed on to it; any other sub-frame's call is rejected
// with "Command KEY not allowed by ACL", and no event reaches it.
#pragma once

namespace platform::gtk {
// Makes the GTK backend the default one, shows fatal dialogs as GTK dialogs where the
// macOS dialog helper is missing, and gives the push-to-talk tap X11's raw input.
void install();
}  // namespace platform::gtk

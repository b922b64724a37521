// What the program and its web-process extension say to each other. Values cross as GLib
// variants, so the program's own process never runs a script engine of its own.
#pragma once

namespace platform::gtk::wire {

// The bridge's script world, where the extension puts the post function for the top frame.
inline constexpr const char* kBridgeWorld = "corvelind-bridge";
// The function the bridge's world posts a call with: (text, resolve, reject).
inline constexpr const char* kPostFunction = "__corvelindPost";
// Extension to program: one bridge message, a string; the reply, under the same name, is the
// answer text, or under kBridgeError the reason the call could not be taken.
inline constexpr const char* kBridgeMessage = "corvelind-bridge";
inline constexpr const char* kBridgeError = "corvelind-bridge-error";
// Program to extension: a script for the top frame's page world, a string; the reply is its
// value as JSON text, empty for none.
inline constexpr const char* kEvalMessage = "corvelind-eval";
// The folder beside the program that holds the extension, and the extension's file.
inline constexpr const char* kExtensionFolder = "web-extensions";
inline constexpr const char* kExtensionFile = "corvelind-web-extension.so";

}  // namespace platform::gtk::wire

// What the program and its web-process extension say to each other. Values cross as GLib
// variants, so the program's own process never runs a script engine of its own.
#pragma once

#include <cstddef>

namespace platform::gtk::wire {

// The function the extension gives the top frame's window before any script of the document
// runs, and the page bridge's script takes: (origin, text, id, settle); the extension ends
// each call once with settle(id, outcome, text), as platform/machinery/bridge.h says.
inline constexpr const char* kPostFunction = "__corvelindPost";
// Extension to program: one bridge message, a string; the reply, under the same name, is the
// answer text, or under kBridgeError the reason the call could not be taken, or under
// kBridgeRefused nothing: the call was refused unread.
inline constexpr const char* kBridgeMessage = "corvelind-bridge";
inline constexpr const char* kBridgeError = "corvelind-bridge-error";
inline constexpr const char* kBridgeRefused = "corvelind-bridge-refused";
// Program to extension, after each commit of the top frame: (origin, granted), whether the
// access table grants that origin's documents anything in the window. A page's calls wait for
// the verdict on their origin; those of an origin granted nothing never leave its process.
inline constexpr const char* kAccessMessage = "corvelind-access";
// Program to extension: a script for the top frame's page world, a string; the reply is its
// value as JSON text, empty for none.
inline constexpr const char* kEvalMessage = "corvelind-eval";
// Extension to program, in builds with test hooks alone: (process id, address) of each new
// document of the top frame, which the program logs, so that the end-to-end tests can tell
// which web process renders which window's page.
inline constexpr const char* kProcessMessage = "corvelind-process";
// What crosses at most: a bridge message (the document's address and the call), room for the
// largest image a page may hand over as JSON; an evaluation's value, which comes back as none
// when it is larger.
inline constexpr std::size_t kMaxBridgeMessageBytes = std::size_t(72) << 20;
inline constexpr const char* kOversizedCall = "the call is larger than 72 MiB";
inline constexpr std::size_t kMaxEvalResultBytes = std::size_t(1) << 20;
// The folder beside the program that holds the extension, and the extension's file.
inline constexpr const char* kExtensionFolder = "web-extensions";
inline constexpr const char* kExtensionFile = "corvelind-web-extension.so";

}  // namespace platform::gtk::wire

// A scripted Mac behind the Mac layer's calls, for tests: trust and its prompt, taps and
// run-loop sources that can be refused, events delivered by hand, and the dialog helper's
// calls recorded instead of run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/macos.h"

namespace test_support::macos_standin {

// Puts the stand-in behind the Mac layer's calls (the first reset does) and starts it over:
// not trusted, nothing refused, no tap on any run loop, no call recorded.
void reset();
void set_trusted(bool trusted);
void set_trusted_after_prompt(bool trusted);  // the answer the prompt call gives
int prompt_count();
int trust_queries();  // calls of accessibility_trusted, prompts not counted
void fail_tap_create(bool fail);
void fail_source_create(bool fail);
bool tap_installed();  // a tap exists and its source is on a run loop
bool tap_enabled();
std::uint64_t tap_event_mask();
int taps_alive();  // taps made and not yet freed, installed or not
bool source_added_on_this_thread();
// Delivers an event to the installed tap, on the calling thread (the main thread);
// answers the swallow verdict, or nullopt when no enabled tap sees it.
std::optional<bool> inject(const platform::macos::InputEvent& event);
// The system disabling the tap, as it does on a slow callback; answers the callback's
// verdict on the notification.
std::optional<bool> disable_tap(std::uint32_t reason_type);
// Every argument list passed to run_osascript.
std::vector<std::vector<std::string>> osascript_calls();

}  // namespace test_support::macos_standin

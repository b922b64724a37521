// The desktop's services for the shell: opening links and files, the links a launch carries,
// and the fatal dialog.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/services.h"

namespace platform::gtk {

// True when the text is a link of one of the schemes (compared without case).
bool is_scheme_link(const std::string& text, const std::vector<std::string>& schemes);
std::shared_ptr<Opener> make_opener();
std::shared_ptr<DeepLink> make_deep_link(std::vector<std::string> args, std::vector<std::string> schemes);
// Shows the fatal dialog that the dialog helper would have shown (blocking), when a display exists.
void present_fatal_dialog(const std::vector<std::string>& helper_args);
// While one is up, queued tasks wait.
extern std::atomic<int> g_modal_dialogs;

}  // namespace platform::gtk

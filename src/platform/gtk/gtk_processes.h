// The backend's processes: its children left by a restart.
#pragma once

namespace platform::gtk {

// A restart runs the program again in the same process: the old image's children (the
// engine's processes) are this image's, and they end once their connections close. Each
// is waited for by its own pid, so that no one else's exit status is taken. Called before
// anything is started, so every child found is the old image's.
void reap_children_of_old_image();

}  // namespace platform::gtk

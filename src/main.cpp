#include <cstdlib>
#include <cstring>

#include "lib/app.h"
#include "platform/headless/headless.h"
#ifdef CORVELIND_HAVE_GTK
#include "platform/gtk/gtk_backend.h"
#endif

int main(int argc, char** argv) {
  // The headless backend serves tests of the process itself.
  const char* which = std::getenv("CORVELIND_PLATFORM");
  bool headless = which && std::strcmp(which, "headless") == 0;
#ifdef CORVELIND_HAVE_GTK
  if (!headless) platform::gtk::install();
#else
  headless = true;
#endif
  if (headless) platform::headless::install();
  return app::main(argc, argv);
}

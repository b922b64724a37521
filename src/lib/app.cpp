#include "lib/app.h"

#include "platform/app.h"
#include "platform/diag.h"

namespace app {

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  platform::diag::eprintln("[corvelind-startup] not wired yet");
  return 0;
}

}  // namespace app

#include "lib/app.h"

#include "core/startup.h"

namespace app {

int main(int argc, char** argv) {
  core::run(argc, argv);
  return 0;
}

}  // namespace app

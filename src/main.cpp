#include "lib/app.h"
#include "platform/gtk/gtk_backend.h"

int main(int argc, char** argv) {
  platform::gtk::install();
  return app::main(argc, argv);
}

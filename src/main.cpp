#include "lib/app.h"
#include "platform/gtk/gtk_backend.h"

int main(int argc, char** argv) {
  platform::gtk::install();
  app::main(argc, argv);
}

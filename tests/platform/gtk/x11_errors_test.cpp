// The X errors that follow from a kept window another program destroyed, which the on-top
// set takes before GDK's handler would end the process; without a display.
#include <gtest/gtest.h>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xproto.h>

#include "platform/gtk/gtk_x11_errors.h"

namespace {

using platform::gtk::GoneWindowErrors;

XErrorEvent error_of(unsigned char code, XID resource, unsigned long serial) {
  XErrorEvent error{};
  error.type = 0;
  error.error_code = code;
  error.resourceid = resource;
  error.serial = serial;
  error.request_code = X_ConfigureWindow;
  return error;
}

constexpr Window kGone = 0x400007, kOther = 0x600001;

TEST(GoneWindowErrors, OnlyThoseThatFollowFromTheWindowAreExplained) {
  GoneWindowErrors gone;
  EXPECT_FALSE(gone.explained(error_of(BadWindow, kOther, 10), false)) << "nothing is gone yet";
  EXPECT_TRUE(gone.explained(error_of(BadMatch, kGone, 11), true)) << "it names a kept window";
  EXPECT_FALSE(gone.explained(error_of(BadValue, kOther, 12), false)) << "a mismatch is no sign it is gone";

  // Once a kept window is found gone, every error is taken until it is forgotten.
  EXPECT_TRUE(gone.explained(error_of(BadDrawable, kGone, 20), true));
  EXPECT_TRUE(gone.explained(error_of(BadPixmap, 0x600002, 21), false)) << "a pixmap made for it";
  gone.forgetting(kGone);
  gone.forgotten(40);

  const struct {
    const char* name;
    XErrorEvent error;
    bool explained;
  } after[] = {
      {"a request sent before it was forgotten", error_of(BadPixmap, 0x600003, 35), true},
      {"the last request sent before it was forgotten", error_of(BadValue, kOther, 40), true},
      {"a later request of another window", error_of(BadValue, kOther, 41), false},
      {"a later request of another window that is gone", error_of(BadWindow, kOther, 42), false},
      {"a later request naming the window forgotten", error_of(BadWindow, kGone, 43), true},
      {"a later mismatch naming the window forgotten", error_of(BadMatch, kGone, 44), true},
      {"a later error of another kind naming it", error_of(BadAlloc, kGone, 45), false},
  };
  for (const auto& c : after) EXPECT_EQ(gone.explained(c.error, false), c.explained) << c.name;
}

}  // namespace

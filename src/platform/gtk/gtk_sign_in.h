// Sign-in: the credentials taken out of the addresses a window is sent to. The engine never
// sees them in an address; they answer the host's challenge instead, for this run only.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "platform/gtk/gtk_addresses.h"

namespace platform::gtk {

class SignIns {
 public:
  // The address without its user-info; its credentials are kept for its origin.
  std::string engine_address(const std::string& url);
  // Answers an origin's first challenge with its credentials; false leaves it to the engine.
  bool answer(WebKitAuthenticationRequest* request) const;
  // The sign-in whose credentials answer a challenge of the origin ("scheme://host[:port]",
  // as the engine spells a challenger's); none for any other.
  const SignIn* for_challenger(const std::string& origin) const;

 private:
  std::vector<SignIn> known_;  // one an origin, the last given
};

}  // namespace platform::gtk

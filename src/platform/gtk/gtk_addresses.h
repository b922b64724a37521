// Address rules of the GTK backend: the top-frame content rule, the credentials split out
// of an address, and what a log line may say of one. Origins are compared by the
// machinery's one comparison, of_origin (machinery/bridge.h).
#pragma once

#include <string>

#include "platform/diag.h"

namespace platform::gtk {

// A content rule list that blocks the address (any fragment) as a top-frame document and
// nothing else; sub-frames may still load it.
std::string top_frame_block_rules(const std::string& url);

// An address split from its user name and password, which the engine never sees: they
// answer the host's authentication challenge instead.
struct SignIn {
  std::string url;  // the address without user-info
  std::string origin;
  std::string user, password;  // percent-decoded; both empty when the address has none
};
// Split by the URL parser the core judges the address with, so that the engine is handed the
// host the core saw.
SignIn split_sign_in(const std::string& address);
// Where an address is, as the backend's own lines say it: the log's rule, diag's.
using diag::loggable_place;

}  // namespace platform::gtk

// Sign-in: the credentials taken out of an address answer its origin's challenges.
#include "platform/gtk/gtk_sign_in.h"

#include "platform/gtk/gtk_owned.h"
#include "platform/machinery/bridge.h"

namespace platform::gtk {

std::string SignIns::engine_address(const std::string& url) {
  SignIn sign_in = split_sign_in(url);
  if (sign_in.user.empty() && sign_in.password.empty()) return url;
  std::string out = sign_in.url;
  for (auto& known : known_)
    if (known.origin == sign_in.origin) {
      known = std::move(sign_in);
      return out;
    }
  known_.push_back(std::move(sign_in));
  return out;
}

const SignIn* SignIns::for_challenger(const std::string& origin) const {
  for (const auto& sign_in : known_)
    if (of_origin(origin, sign_in.origin)) return &sign_in;
  return nullptr;
}

bool SignIns::answer(WebKitAuthenticationRequest* request) const {
  // A second challenge means the credentials were refused: the engine asks the user.
  if (webkit_authentication_request_is_for_proxy(request) || webkit_authentication_request_is_retry(request))
    return false;
  OriginOwned origin(webkit_authentication_request_get_security_origin(request));
  GFreed text(origin ? webkit_security_origin_to_string(origin.get()) : nullptr);
  const SignIn* sign_in = text ? for_challenger(text.get()) : nullptr;
  if (!sign_in) return false;
  // Kept for this run only, in memory.
  CredentialOwned credential(webkit_credential_new(sign_in->user.c_str(), sign_in->password.c_str(),
                                                   WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION));
  webkit_authentication_request_authenticate(request, credential.get());
  return true;
}

}  // namespace platform::gtk

// Sign-in: the credentials taken out of an address answer its origin's challenges.
#include "platform/gtk/gtk_window.h"

namespace platform::gtk {

// The address without its user-info; the credentials answer that origin's challenges.
std::string GtkWindowImpl::engine_address(const std::string& url) {
  SignIn sign_in = split_sign_in(url);
  if (sign_in.user.empty() && sign_in.password.empty()) return url;
  std::string out = sign_in.url;
  for (auto& known : sign_ins_)
    if (known.origin == sign_in.origin) {
      known = std::move(sign_in);
      return out;
    }
  sign_ins_.push_back(std::move(sign_in));
  return out;
}

gboolean GtkWindowImpl::on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
  auto* self = static_cast<GtkWindowImpl*>(data);
  // A second challenge means the credentials were refused: the engine asks the user.
  if (webkit_authentication_request_is_for_proxy(request) || webkit_authentication_request_is_retry(request))
    return FALSE;
  WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request);
  gchar* text = origin ? webkit_security_origin_to_string(origin) : nullptr;
  std::string challenger = text ? text : "";
  g_free(text);
  if (origin) webkit_security_origin_unref(origin);
  for (const auto& sign_in : self->sign_ins_) {
    if (challenger.empty() || !same_origin(challenger + "/", sign_in.origin + "/")) continue;
    // Kept for this run only, in memory.
    WebKitCredential* credential = webkit_credential_new(sign_in.user.c_str(), sign_in.password.c_str(),
                                                         WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
    webkit_authentication_request_authenticate(request, credential);
    webkit_credential_free(credential);
    return TRUE;
  }
  return FALSE;
}

}  // namespace platform::gtk

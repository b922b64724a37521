// The services beside the windows: the system opener, the deep links a launch's arguments
// carry and the fatal dialog.
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/diag.h"
#include "platform/gtk/gtk_processes.h"
#include "platform/gtk/gtk_services.h"
#include "url/text.h"

extern char** environ;

namespace platform::gtk {

std::atomic<int> g_modal_dialogs{0};

namespace {

bool starts_with_nocase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         url::ascii_lowercase(text.substr(0, prefix.size())) == url::ascii_lowercase(prefix);
}

// ---- system opener ----

// Programs a caller may name to open an address with; anything else could run arbitrary code.
const std::pair<const char*, const char*> kOpenWith[] = {
    {"firefox", "firefox"},   {"google chrome", "google-chrome"},      {"google-chrome", "google-chrome"},
    {"chromium", "chromium"}, {"chromium-browser", "chromium-browser"}, {"xdg-open", "xdg-open"},
};

// The first usable entry of $BROWSER (a list separated by ":"); entries with arguments or a
// "%s" placeholder would need a shell and are skipped.
std::vector<std::string> browser_programs() {
  std::vector<std::string> out;
  if (const char* env = std::getenv("BROWSER")) {
    std::string list = env;
    std::size_t start = 0;
    while (start <= list.size()) {
      auto end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      std::string entry = list.substr(start, end - start);
      if (!entry.empty() && entry.find_first_of(" \t%") == std::string::npos) out.push_back(entry);
      start = end + 1;
    }
  }
  out.push_back("xdg-open");
  return out;
}

class GtkOpener : public Opener {
 public:
  Status open_url(const std::string& url, const std::optional<std::string>& with) override {
    // An address starting with "-" would reach the program as an option.
    static const char* const kSchemes[] = {"http://", "https://", "mailto:", "tel:"};
    bool allowed = false;
    for (const char* s : kSchemes) allowed = allowed || (starts_with_nocase(url, s) && url.size() > std::strlen(s));
    if (!allowed) return Error{ErrorKind::InvalidArgument, "refusing to open `" + url + "`: only http, https, mailto and tel addresses are opened"};

    std::vector<std::string> programs;
    if (with) {
      for (const auto& [name, program] : kOpenWith)
        if (url::ascii_lowercase(*with) == name) programs.push_back(program);
      if (programs.empty()) return Error{ErrorKind::InvalidArgument, "cannot open with `" + *with + "`: not a known browser"};
    } else {
      programs = browser_programs();
    }
    std::string failures;
    for (const auto& program : programs) {
      std::string p = program, u = url;
      char* argv[] = {p.data(), u.data(), nullptr};
      pid_t pid;
      int rc = posix_spawnp(&pid, p.c_str(), nullptr, nullptr, argv, environ);
      if (rc == 0) {
        started_by_backend(pid);
        // Never waited for: a thread of its own reaps it, and says when it failed, since the
        // page was told it had begun.
        std::thread([pid, program, address = diag::loggable_address(url)] {
          int status = 0;
          pid_t waited;
          while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
          }
          reaped_by_backend(pid);
          if (waited < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) return;
          const std::string how = WIFEXITED(status) ? "ended with status " + std::to_string(WEXITSTATUS(status))
                                                    : "was ended by signal " + std::to_string(WTERMSIG(status));
          diag::eprintln("[platform] the browser was not opened: " + diag::quoted_for_log(program) + " " + how + ": " +
                         address);
        }).detach();
        return {};
      }
      if (!failures.empty()) failures += "; ";
      failures += program + ": " + std::strerror(rc);
    }
    diag::eprintln("[platform] the browser was not opened: no program could be started (" +
                   diag::escaped_for_log(failures) + "): " + diag::loggable_address(url));
    return Error{ErrorKind::Io, "cannot open `" + url + "` in the default browser (" + failures + ")"};
  }
};

class GtkDeepLink : public DeepLink {
 public:
  GtkDeepLink(std::vector<std::string> args, std::vector<std::string> schemes)
      : args_(std::move(args)), schemes_(std::move(schemes)) {}
  Result<std::optional<std::vector<std::string>>> get_current() override {
    std::vector<std::string> links;
    for (const auto& a : args_)
      if (is_scheme_link(a, schemes_)) links.push_back(a);
    if (links.empty()) return std::optional<std::vector<std::string>>();
    return std::optional<std::vector<std::string>>(links);
  }

 private:
  std::vector<std::string> args_;
  std::vector<std::string> schemes_;
};

// The text of a string literal that starts right after `opening` in `statement`,
// with \\ and \" read back.
std::optional<std::string> literal_after(const std::string& statement, const std::string& opening) {
  auto at = statement.find(opening);
  if (at == std::string::npos) return std::nullopt;
  std::string out;
  for (std::size_t i = at + opening.size(); i < statement.size(); ++i) {
    char c = statement[i];
    if (c == '"') return out;
    if (c == '\\' && i + 1 < statement.size() && (statement[i + 1] == '\\' || statement[i + 1] == '"')) {
      out += statement[++i];
      continue;
    }
    out += c;
  }
  return std::nullopt;
}

}  // namespace

bool is_scheme_link(const std::string& text, const std::vector<std::string>& schemes) {
  auto start = text.find_first_not_of(" \t\r\n\f\v");
  if (start == std::string::npos) return false;
  std::string t = text.substr(start);
  for (const auto& s : schemes)
    if (starts_with_nocase(t, s + ":")) return true;
  return false;
}

std::shared_ptr<Opener> make_opener() { return std::make_shared<GtkOpener>(); }
std::shared_ptr<DeepLink> make_deep_link(std::vector<std::string> args, std::vector<std::string> schemes) {
  return std::make_shared<GtkDeepLink>(std::move(args), std::move(schemes));
}

void present_fatal_dialog(const std::vector<std::string>& helper_args) {
  std::optional<std::string> message, title;
  for (const auto& a : helper_args) {
    if (!message) message = literal_after(a, "display dialog \"");
    if (!title) title = literal_after(a, " with title \"");
  }
  if (!message) return;
  // Without a display the standard-error line already written is all there is.
  if (!gdk_display_get_default() && !gtk_init_check(nullptr, nullptr)) return;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", message->c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title ? title->c_str() : "");
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // The shell's queued work waits while the dialog is up, as it would behind the helper.
  ++g_modal_dialogs;
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  --g_modal_dialogs;
}

}  // namespace platform::gtk

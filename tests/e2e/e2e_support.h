// What the end-to-end tests share: a small HTTP server for the fixture site that collects
// the pages' reports, child processes with their own folders, and the window manager's
// close message.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace e2e {

using Json = nlohmann::json;

// Tests skip unless a display is set.
bool have_display();

// The bound of a wait for what the shell and its engine do (a page's report, a step's
// answer): reached only when what is awaited never comes, and generous, so that it holds
// on a machine that builds and tests beside the run.
inline constexpr std::chrono::seconds kBound{120};

// The one wait for an event: pred, asked every `every`, until it holds or timeout has
// passed; whether it held.
template <class F>
bool eventually(F pred, std::chrono::milliseconds timeout = kBound,
                std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
  for (auto end = std::chrono::steady_clock::now() + timeout; !pred();) {
    if (std::chrono::steady_clock::now() > end) return pred();
    std::this_thread::sleep_for(every);
  }
  return true;
}

// The one wait for nothing to happen: whether `still` (what the wait watches, such as "no
// more reports came" or "the shell runs") holds all through span, asked every 20 ms. It
// ends at the first time it does not hold, so that a failure shows at once.
template <class F>
bool holds_for(std::chrono::milliseconds span, F still) {
  for (auto end = std::chrono::steady_clock::now() + span; still();) {
    if (std::chrono::steady_clock::now() >= end) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

struct Request {
  std::string method;
  std::string path;   // without the query
  std::string query;  // after "?", may be empty
  std::string body;
  std::map<std::string, std::string> headers;  // by lower-case name
};

// Serves tests/e2e/site on 127.0.0.1 at a port of its own. POST /report takes a JSON report
// from a page (stamped "_received_ns", steady clock); every request's path is logged, and
// every other request as it came. "/redirect?to=ADDRESS" answers 302 to the decoded address
// (also under a path that ends in "/redirect"), and a path that ends in "/redirect-307"
// answers 307 to it, which keeps the method and body; a file ending in ".bin" is sent as an
// attachment. Files under /_next/ and /images/ may be cached, as a site's assets are;
// nothing else may.
class SiteServer {
 public:
  // On the given port, or on one of its own with 0.
  explicit SiteServer(std::filesystem::path root, int port = 0);
  ~SiteServer();
  SiteServer(const SiteServer&) = delete;
  SiteServer& operator=(const SiteServer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path_and_query) const { return origin() + path_and_query; }

  // Reports received so far, in order; or those of one kind.
  std::vector<Json> reports() const;
  std::vector<Json> reports(const std::string& kind) const;
  // Whether at least count reports of the kind came, waiting at most timeout for them.
  bool wait_for_reports(const std::string& kind, std::size_t count, std::chrono::milliseconds timeout = kBound) const;
  // The first report for which pred holds, waiting at most timeout for it.
  std::optional<Json> wait_for_report(const std::function<bool(const Json&)>& pred,
                                      std::chrono::milliseconds timeout = kBound) const;
  std::optional<Json> wait_for_report(const std::string& kind, std::chrono::milliseconds timeout = kBound) const;
  // Paths requested so far (GET and POST), in order.
  std::vector<std::string> requested_paths() const;
  // Requests so far but the reports and the step polls, in order.
  std::vector<Request> requests() const;
  // Served pages have every `from` replaced by `to` (such as another server's port).
  void substitute(std::string from, std::string to);
  // Steps for a page that asks GET /next: each is answered once, in order (204 while none waits).
  void queue_step(Json step);
  // Whether the page has asked for every step queued.
  bool steps_taken() const;
  // A header line ("Name: value") sent with every page.
  void add_page_header(std::string line);
  // Every request but the reports must carry these Basic credentials; others get a 401.
  void require_basic_auth(const std::string& user, const std::string& password);
  // Requests that came with the right credentials.
  int authorized_requests() const;
  // Answers 302 to location for the path (any query).
  void redirect(std::string path, std::string location);
  // The next `times` requests for the path (any query) are answered with the status and a
  // short page, with the header lines given; with none, the path is answered as it is again.
  void answer_status(std::string path, int status, int times, std::vector<std::string> headers = {});
  // Runs before each request for the path is answered, on the request's own thread (a slow
  // first byte, or something done as the request arrives).
  void before_answer(std::string path, std::function<void()> hook);
  // Runs once half of each answer's body for the path has been sent, the rest held back until
  // it returns (a body that stalls, or something done in the middle of an answer).
  void mid_answer(std::string path, std::function<void()> hook);

 private:
  void serve();
  void handle(int fd);

  std::filesystem::path root_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  bool stopping_ = false;
  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  std::vector<Json> reports_;
  std::vector<Json> steps_;
  std::vector<std::string> paths_;
  std::vector<Request> requests_;
  std::vector<std::pair<std::string, std::string>> substitutions_;
  std::vector<std::string> page_headers_;
  std::string basic_auth_;  // the expected header value, or empty
  std::map<std::string, std::string> redirects_;
  struct StatusAnswer {
    int status;
    int times;
    std::vector<std::string> headers;
  };
  std::map<std::string, StatusAnswer> status_answers_;
  std::map<std::string, std::function<void()>> hooks_, mid_hooks_;
  int authorized_ = 0;
  // One thread a connection; finished ones are joined as new ones come, so a page that
  // polls for minutes does not run the process out of threads.
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers_;
};

// A folder removed at the end of the test.
struct TempDir {
  std::filesystem::path path;
  TempDir();
  ~TempDir();
};

// A child process with its own environment; killed if still running at the end.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        const std::filesystem::path& stderr_file);
  ~Child();
  pid_t pid() const { return pid_; }
  // The exit status, or nullopt when it is still running after timeout (or died by a signal: -signal).
  std::optional<int> wait(std::chrono::milliseconds timeout);
  bool running();
  // Where its standard output and error go.
  const std::filesystem::path& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  std::filesystem::path output_;
  std::optional<int> status_;
};

// Sends the window manager's close request to the process's top-level windows titled
// `title` (every one when empty), as a click on the close button would. False when none was found.
bool request_close_of_windows_of(pid_t pid, const std::string& title = "");

// A process as /proc/<pid>/stat gives it: its name (the kernel keeps 15 characters), its
// state ('Z' once it has ended and waits to be reaped) and its parent. Nothing once it is gone.
struct ProcessStat {
  std::string name;
  char state = 0;
  pid_t parent = 0;
};
std::optional<ProcessStat> process_stat(pid_t pid);

// Every process under `root`, at any depth, that is the engine's web process, or its
// network process, read from /proc.
std::vector<pid_t> web_processes_under(pid_t root);

// A window's document and the web process that rendered it, as a test build of the program
// logs each one; in the log's order.
struct Rendered {
  std::string label, address;
  pid_t pid;
};
std::vector<Rendered> rendered_in(const std::string& log);
std::vector<pid_t> network_processes_under(pid_t root);

// A report sent from native code, as pages send theirs.
void post_report(int port, const Json& report);

// A loopback port that nothing listens on, below the range the kernel hands out for
// connections and for servers bound to port 0: a test that opens a server on it later finds
// it free, however many connections the tests beside it make meanwhile.
int closed_port();

// Runs argv (the program first) in a mount namespace of its own whose hosts file, written
// under folder, also names `host` as this machine. Needs root and unshare; unshare execs in place, so the
// child's process is the program's.
inline constexpr const char* kUnshare = "/usr/bin/unshare";
std::unique_ptr<Child> start_with_local_host(const std::vector<std::string>& argv, const std::string& host,
                                             std::map<std::string, std::string> env,
                                             const std::filesystem::path& folder,
                                             const std::filesystem::path& stderr_file);

// An Xvfb display of the test's own, so that its windows and keys meet no other test's;
// asked to end at the end, which frees its number.
class XServer {
 public:
  XServer(const std::filesystem::path& log, int width, int height);
  ~XServer();
  // Empty when no display could be started.
  const std::string& display() const { return display_; }

 private:
  std::unique_ptr<Child> server_;
  std::string display_;
};

// The environment of a desktop session of the test's own under home, with the site's
// address as the shell's site; the folders it names exist.
std::map<std::string, std::string> session_environment(const std::filesystem::path& home, const std::string& site);

std::string read_file(const std::filesystem::path& path);
// A shell command line run against the X display; its standard output.
std::string run_on_display(const std::string& display, const std::string& command);
std::string base64(const std::string& bytes);
std::filesystem::path site_root();

// The words of a desktop entry's Exec value with %u given the link (quoting and field codes
// as desktop environments read them; the install step writes no other codes).
std::vector<std::string> desktop_exec_words(const std::string& exec, const std::string& link);

}  // namespace e2e

#include "e2e_support.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <fstream>
#include <sstream>

extern char** environ;

namespace e2e {

bool have_display() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

XServer::XServer(const std::filesystem::path& log, int width, int height) {
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  for (int n = 150 + ::getpid() % 200, tries = 0; tries < 200 && display_.empty(); ++n, ++tries) {
    const auto socket = "/tmp/.X11-unix/X" + std::to_string(n);
    const auto lock = "/tmp/.X" + std::to_string(n) + "-lock";
    if (std::filesystem::exists(socket) || std::filesystem::exists(lock)) continue;
    // No reset when the last client leaves: a shell that restarts in place would be refused.
    // No key repeat: a key xdotool sends down and up comes once, however late the up is read
    // on a loaded machine; a test that wants a repeat sends it.
    auto server = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/Xvfb", ":" + std::to_string(n), "-screen", "0", screen, "-nolisten", "tcp",
                                 "-noreset", "-r"},
        std::map<std::string, std::string>{}, log);
    eventually([&] { return !server->running() || std::filesystem::exists(socket); });
    // Two tests that chose the number at once each see the socket of the one whose lock
    // came first: the display is ours only when the lock names our server.
    int holder = 0;
    std::istringstream(read_file(lock)) >> holder;
    if (!server->running() || holder != server->pid()) continue;  // another test took the number meanwhile
    server_ = std::move(server);
    display_ = ":" + std::to_string(n);
  }
}

XServer::~XServer() {
  if (server_ && server_->running()) {
    ::kill(server_->pid(), SIGTERM);
    (void)server_->wait(std::chrono::seconds(5));
  }
}

std::map<std::string, std::string> session_environment(const std::filesystem::path& home, const std::string& site) {
  const auto run = home / "run";
  std::filesystem::create_directories(run);
  ::chmod(run.c_str(), 0700);
  std::filesystem::create_directories(home / "data");
  std::filesystem::create_directories(home / "cache");
  return {{"CORVELIND_RADIO_URL", site},
          {"XDG_RUNTIME_DIR", run.string()},
          {"XDG_DATA_HOME", (home / "data").string()},
          {"XDG_CACHE_HOME", (home / "cache").string()},
          {"XDG_CONFIG_HOME", (home / "config").string()},
          {"HOME", home.string()},
          {"BROWSER", "/bin/true"}};
}

int closed_port() {
  int lowest_handed_out = 32768;
  std::istringstream(read_file("/proc/sys/net/ipv4/ip_local_port_range")) >> lowest_handed_out;
  constexpr int kFirst = 10000;
  const int span = std::max(lowest_handed_out - kFirst, 1);
  static std::atomic<int> next{static_cast<int>(::getpid()) * 7919};
  for (int tries = 0; tries < span; ++tries) {
    const int port = kFirst + (next++ % span + span) % span;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    if (free) return port;
  }
  return 0;
}

std::unique_ptr<Child> start_with_local_host(const std::vector<std::string>& argv, const std::string& host,
                                             std::map<std::string, std::string> env,
                                             const std::filesystem::path& folder,
                                             const std::filesystem::path& stderr_file) {
  const auto hosts = folder / "hosts";
  std::ofstream(hosts) << "127.0.0.1 localhost\n::1 localhost\n127.0.0.1 " << host << "\n";
  env["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin";
  std::vector<std::string> command{kUnshare, "--mount", "--", "/bin/sh", "-c",
                                   "hosts=\"$1\"; shift; mount --bind \"$hosts\" /etc/hosts && exec \"$@\"", "sh",
                                   hosts.string()};
  command.insert(command.end(), argv.begin(), argv.end());
  return std::make_unique<Child>(command, env, stderr_file);
}

std::filesystem::path site_root() { return std::filesystem::path(CORVELIND_SOURCE_DIR) / "tests" / "e2e" / "site"; }

std::string run_on_display(const std::string& display, const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(("DISPLAY=" + display + " " + command + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- the site server ----

SiteServer::SiteServer(std::filesystem::path root, int port) : root_(std::move(root)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(std::uint16_t(port));
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 64) != 0)
    throw std::runtime_error("site server: cannot listen");
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

SiteServer::~SiteServer() {
  {
    std::lock_guard lock(m_);
    stopping_ = true;
  }
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
  std::vector<Worker> workers;
  {
    std::lock_guard lock(m_);
    workers.swap(workers_);
  }
  for (auto& w : workers) w.thread.join();
}

void SiteServer::serve() {
  for (;;) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      std::lock_guard lock(m_);
      if (stopping_) return;
      continue;
    }
    std::lock_guard lock(m_);
    std::erase_if(workers_, [](Worker& w) {
      if (!w.done->load()) return false;
      w.thread.join();
      return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([this, fd, done] {
                          handle(fd);
                          done->store(true);
                        }),
                        done});
  }
}

namespace {
std::string content_type(const std::filesystem::path& p) {
  auto ext = p.extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".js") return "application/javascript";
  if (ext == ".css") return "text/css";
  if (ext == ".png") return "image/png";
  return "application/octet-stream";
}

void send_all(int fd, const std::string& data) {
  std::size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += std::size_t(n);
  }
}

std::string percent_decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string base64(const std::string& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) v |= unsigned(static_cast<unsigned char>(bytes[i + 2]));
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? digits[v & 63] : '=';
  }
  return out;
}

namespace {
void respond(int fd, int status, const std::string& type, const std::string& body,
             const std::vector<std::string>& extra = {}, bool cacheable = false,
             const std::function<void()>& halfway = {}) {
  const char* reason = status == 200   ? "OK"
                       : status == 204 ? "No Content"
                       : status == 302 ? "Found"
                       : status == 307 ? "Temporary Redirect"
                       : status == 401 ? "Unauthorized"
                       : status == 404 ? "Not Found"
                       : status == 502 ? "Bad Gateway"
                       : status == 503 ? "Service Unavailable"
                       : status == 504 ? "Gateway Timeout"
                                       : "Status";
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
                     "\r\nContent-Length: " + std::to_string(body.size()) +
                     (cacheable ? "\r\nCache-Control: public, max-age=3600\r\n" : "\r\nCache-Control: no-store\r\n");
  for (const auto& line : extra) head += line + "\r\n";
  head += "Connection: close\r\n\r\n";
  if (!halfway) return send_all(fd, head + body);
  send_all(fd, head + body.substr(0, body.size() / 2));
  halfway();
  send_all(fd, body.substr(body.size() / 2));
}
}  // namespace

void SiteServer::handle(int fd) {
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string data;
  char buf[8192];
  std::size_t header_end = std::string::npos;
  while (header_end == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      ::close(fd);
      return;
    }
    data.append(buf, std::size_t(n));
    header_end = data.find("\r\n\r\n");
  }
  Request req;
  std::istringstream head(data.substr(0, header_end));
  std::string target, version;
  head >> req.method >> target >> version;
  auto q = target.find('?');
  req.path = target.substr(0, q);
  if (q != std::string::npos) req.query = target.substr(q + 1);
  std::size_t length = 0;
  std::string line, authorization;
  std::getline(head, line);
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (auto colon = line.find(':'); colon != std::string::npos) {
      std::string name = line.substr(0, colon), value = line.substr(colon + 1);
      for (auto& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
      value.erase(0, value.find_first_not_of(' '));
      req.headers[name] = value;
    }
    if (line.size() > 15 && strncasecmp(line.c_str(), "content-length:", 15) == 0) length = std::stoul(line.substr(15));
    if (line.size() > 14 && strncasecmp(line.c_str(), "authorization:", 14) == 0) {
      authorization = line.substr(14);
      authorization.erase(0, authorization.find_first_not_of(' '));
    }
  }
  req.body = data.substr(header_end + 4);
  while (req.body.size() < length) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    req.body.append(buf, std::size_t(n));
  }
  bool authorized = true;
  std::string fixed_redirect;
  std::optional<StatusAnswer> status_answer;
  std::function<void()> hook, halfway;
  {
    std::lock_guard lock(m_);
    if (auto it = redirects_.find(req.path); it != redirects_.end()) fixed_redirect = it->second;
    if (auto it = status_answers_.find(req.path); it != status_answers_.end()) {
      status_answer = it->second;
      if (--it->second.times == 0) status_answers_.erase(it);
    }
    if (auto it = hooks_.find(req.path); it != hooks_.end()) hook = it->second;
    if (auto it = mid_hooks_.find(req.path); it != mid_hooks_.end()) halfway = it->second;
    paths_.push_back(req.path);
    if (req.path != "/report" && req.path != "/next") requests_.push_back(req);
    if (!basic_auth_.empty() && req.path != "/report") {
      authorized = authorization == basic_auth_;
      if (authorized) ++authorized_;
    }
  }
  auto redirect = req.path == "/redirect" || (req.path.size() > 9 && req.path.ends_with("/redirect"));
  const bool keeps_method = req.path.ends_with("/redirect-307");
  if (hook) hook();
  if (status_answer) {
    respond(fd, status_answer->status, "text/html; charset=utf-8",
            "<!doctype html><title>" + std::to_string(status_answer->status) + "</title>", status_answer->headers);
  } else if (req.method == "GET" && req.path == "/next") {
    std::optional<Json> step;
    {
      std::lock_guard lock(m_);
      if (!steps_.empty()) {
        step = steps_.front();
        steps_.erase(steps_.begin());
      }
    }
    if (step) respond(fd, 200, "application/json", step->dump());
    else respond(fd, 204, "text/plain", "");
  } else if (!authorized) {
    respond(fd, 401, "text/plain", "sign in", {"WWW-Authenticate: Basic realm=\"fixture\""});
  } else if (!fixed_redirect.empty()) {
    respond(fd, 302, "text/plain", "", {"Location: " + fixed_redirect});
  } else if ((redirect || keeps_method) && req.query.rfind("to=", 0) == 0) {
    respond(fd, keeps_method ? 307 : 302, "text/plain", "", {"Location: " + percent_decoded(req.query.substr(3))});
  } else if (req.method == "POST" && req.path == "/report") {
    Json report = Json::parse(req.body, nullptr, false);
    if (report.is_object())
      report["_received_ns"] = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
    {
      std::lock_guard lock(m_);
      reports_.push_back(report.is_discarded() ? Json{{"kind", "unparsable"}, {"text", req.body}} : report);
    }
    cv_.notify_all();
    respond(fd, 204, "text/plain", "");
  } else {
    // Every site page is one of the fixture's files; paths the fixture lacks are 404s.
    std::filesystem::path file = root_ / req.path.substr(1);
    if (req.path == "/" || req.path.find("..") != std::string::npos || !std::filesystem::is_regular_file(file)) {
      // Pages the shell asks for by path (such as /select-department) are served by name.
      file = root_ / (req.path.substr(1) + ".html");
    }
    if (req.path.find("..") == std::string::npos && std::filesystem::is_regular_file(file)) {
      std::string body = read_file(file);
      std::vector<std::string> headers;
      if (file.extension() == ".html") {
        std::lock_guard lock(m_);
        for (const auto& [from, to] : substitutions_)
          for (auto at = body.find(from); at != std::string::npos; at = body.find(from, at + to.size()))
            body.replace(at, from.size(), to);
        headers = page_headers_;
      }
      if (file.extension() == ".bin")
        headers.push_back("Content-Disposition: attachment; filename=\"" + file.filename().string() + "\"");
      respond(fd, 200, content_type(file), body, headers,
              req.path.rfind("/_next/", 0) == 0 || req.path.rfind("/images/", 0) == 0, halfway);
    }
    else
      respond(fd, 404, "text/plain", "not found");
  }
  ::close(fd);
}

std::vector<Json> SiteServer::reports() const {
  std::lock_guard lock(m_);
  return reports_;
}

namespace {

bool of_kind(const Json& report, const std::string& kind) {
  return report.is_object() && report.value("kind", "") == kind;
}

}  // namespace

std::vector<Json> SiteServer::reports(const std::string& kind) const {
  std::lock_guard lock(m_);
  std::vector<Json> out;
  for (const auto& r : reports_)
    if (of_kind(r, kind)) out.push_back(r);
  return out;
}

bool SiteServer::wait_for_reports(const std::string& kind, std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_);
  return cv_.wait_for(lock, timeout, [&] {
    return std::size_t(std::count_if(reports_.begin(), reports_.end(), [&](const Json& r) { return of_kind(r, kind); })) >=
           count;
  });
}

void SiteServer::queue_step(Json step) {
  std::lock_guard lock(m_);
  steps_.push_back(std::move(step));
}

bool SiteServer::steps_taken() const {
  std::lock_guard lock(m_);
  return steps_.empty();
}

void SiteServer::substitute(std::string from, std::string to) {
  std::lock_guard lock(m_);
  substitutions_.emplace_back(std::move(from), std::move(to));
}

void SiteServer::add_page_header(std::string line) {
  std::lock_guard lock(m_);
  page_headers_.push_back(std::move(line));
}

void SiteServer::require_basic_auth(const std::string& user, const std::string& password) {
  std::lock_guard lock(m_);
  basic_auth_ = "Basic " + base64(user + ":" + password);
}

void SiteServer::redirect(std::string path, std::string location) {
  std::lock_guard lock(m_);
  redirects_[std::move(path)] = std::move(location);
}

void SiteServer::answer_status(std::string path, int status, int times, std::vector<std::string> headers) {
  std::lock_guard lock(m_);
  if (times <= 0)
    status_answers_.erase(path);
  else
    status_answers_[std::move(path)] = {status, times, std::move(headers)};
}

void SiteServer::before_answer(std::string path, std::function<void()> hook) {
  std::lock_guard lock(m_);
  hooks_[std::move(path)] = std::move(hook);
}

void SiteServer::mid_answer(std::string path, std::function<void()> hook) {
  std::lock_guard lock(m_);
  mid_hooks_[std::move(path)] = std::move(hook);
}

int SiteServer::authorized_requests() const {
  std::lock_guard lock(m_);
  return authorized_;
}

std::vector<Request> SiteServer::requests() const {
  std::lock_guard lock(m_);
  return requests_;
}

std::vector<std::string> SiteServer::requested_paths() const {
  std::lock_guard lock(m_);
  return paths_;
}

std::optional<Json> SiteServer::wait_for_report(const std::function<bool(const Json&)>& pred,
                                                std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_);
  std::optional<Json> found;
  cv_.wait_for(lock, timeout, [&] {
    for (const auto& r : reports_)
      if (pred(r)) {
        found = r;
        return true;
      }
    return false;
  });
  return found;
}

std::optional<Json> SiteServer::wait_for_report(const std::string& kind, std::chrono::milliseconds timeout) const {
  return wait_for_report([&](const Json& r) { return of_kind(r, kind); }, timeout);
}

// ---- folders and children ----

TempDir::TempDir() {
  char tmpl[] = "/tmp/corvelind-e2e-XXXXXX";
  path = ::mkdtemp(tmpl);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::filesystem::path& stderr_file)
    : output_(stderr_file) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // An empty value removes the variable.
  for (const auto& [k, v] : env) {
    if (v.empty()) merged.erase(k);
    else merged[k] = v;
  }
  std::vector<std::string> env_store;
  for (const auto& [k, v] : merged) env_store.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_store = argv;
  std::vector<char*> args;
  for (auto& a : arg_store) args.push_back(a.data());
  args.push_back(nullptr);

  // Killed with the test when the test is killed (a timeout, an interrupt), so that its
  // servers and shells are not left running under the next tests. The signal follows the
  // thread that forks, so only children of the main thread, which lasts as long as the test,
  // are tied to it.
  const bool tie_to_test = ::syscall(SYS_gettid) == ::getpid();
  const pid_t test = ::getpid();
  int exec_error[2];
  if (::pipe2(exec_error, O_CLOEXEC) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only what is safe between fork and exec in a threaded process.
    if (tie_to_test && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != test)) ::_exit(127);
    // Its own process group, so that the web processes it starts end with it.
    ::setpgid(0, 0);
    const int err = ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (err >= 0) {
      ::dup2(err, STDERR_FILENO);
      ::dup2(err, STDOUT_FILENO);
    }
    ::execve(args[0], args.data(), envp.data());
    const int e = errno;
    (void)!::write(exec_error[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(exec_error[1]);
  if (pid_ > 0) {
    ::setpgid(pid_, pid_);  // also here, so the group is there before anything signals it
    int e = 0;
    ssize_t n;
    while ((n = ::read(exec_error[0], &e, sizeof e)) < 0 && errno == EINTR) {
    }
    if (n > 0) {  // the program could not be started
      int st;
      ::waitpid(pid_, &st, 0);
      pid_ = -1;
    }
  }
  ::close(exec_error[0]);
}

Child::~Child() {
  if (pid_ > 0 && !status_) {
    ::kill(-pid_, SIGKILL);
    int st;
    ::waitpid(pid_, &st, 0);
  } else if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);  // what the process left behind
  }
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool Child::running() { return !wait(std::chrono::milliseconds(0)).has_value(); }

// ---- the engine's web processes ----

std::optional<ProcessStat> process_stat(pid_t pid) {
  // "pid (name) state ppid ...": the name may hold spaces and parentheses.
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || stat.size() < close + 4) return std::nullopt;
  return ProcessStat{stat.substr(open + 1, close - open - 1), stat[close + 2], pid_t(std::atoi(stat.c_str() + close + 4))};
}

namespace {

std::vector<pid_t> processes_named_under(pid_t root, const std::string& program) {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> name;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    pid_t pid = std::atoi(entry.path().filename().c_str());
    if (pid <= 0) continue;
    auto stat = process_stat(pid);
    if (!stat) continue;
    name[pid] = stat->name;
    parent[pid] = stat->parent;
  }
  std::vector<pid_t> out;
  for (const auto& [pid, comm] : name) {
    if (comm != program.substr(0, 15)) continue;
    for (pid_t p = parent[pid]; p > 1; p = parent.count(p) ? parent[p] : 0)
      if (p == root) {
        out.push_back(pid);
        break;
      }
  }
  return out;
}

}  // namespace

std::vector<pid_t> web_processes_under(pid_t root) { return processes_named_under(root, "WebKitWebProcess"); }

std::vector<pid_t> network_processes_under(pid_t root) { return processes_named_under(root, "WebKitNetworkProcess"); }

std::vector<Rendered> rendered_in(const std::string& log) {
  static const std::regex line(R"(\[platform\] window `([^`]+)`: (\S+) is rendered by web process ([0-9]+))");
  std::vector<Rendered> out;
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
    out.push_back({(*it)[1], (*it)[2], pid_t(std::stoi((*it)[3]))});
  return out;
}

// ---- the window manager's close request ----

namespace {
struct X11 {
  void* lib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  template <class F>
  F fn(const char* name) const {
    return reinterpret_cast<F>(lib ? ::dlsym(lib, name) : nullptr);
  }
  ~X11() {
    if (lib) ::dlclose(lib);
  }
};
}  // namespace

bool request_close_of_windows_of(pid_t pid, const std::string& title) {
  X11 x;
  auto open = x.fn<Display* (*)(const char*)>("XOpenDisplay");
  auto close = x.fn<int (*)(Display*)>("XCloseDisplay");
  auto atom = x.fn<Atom (*)(Display*, const char*, Bool)>("XInternAtom");
  auto tree = x.fn<Status (*)(Display*, Window, Window*, Window*, Window**, unsigned*)>("XQueryTree");
  auto prop = x.fn<int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                           unsigned long*, unsigned char**)>("XGetWindowProperty");
  auto send = x.fn<Status (*)(Display*, Window, Bool, long, XEvent*)>("XSendEvent");
  auto flush = x.fn<int (*)(Display*)>("XFlush");
  auto xfree = x.fn<int (*)(void*)>("XFree");
  auto root_of = x.fn<Window (*)(Display*)>("XDefaultRootWindow");
  auto on_error = x.fn<XErrorHandler (*)(XErrorHandler)>("XSetErrorHandler");
  if (!open || !close || !atom || !tree || !prop || !send || !flush || !xfree || !root_of || !on_error) return false;
  Display* d = open(nullptr);
  if (!d) return false;
  // Other tests' windows come and go meanwhile; a vanished one is no failure.
  XErrorHandler previous = on_error([](Display*, XErrorEvent*) { return 0; });
  Atom net_wm_pid = atom(d, "_NET_WM_PID", True);
  Atom protocols = atom(d, "WM_PROTOCOLS", False);
  Atom delete_window = atom(d, "WM_DELETE_WINDOW", False);
  Atom net_wm_name = atom(d, "_NET_WM_NAME", False);
  Atom utf8 = atom(d, "UTF8_STRING", False);
  auto titled = [&](Window w) {
    if (title.empty()) return true;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    bool match = prop(d, w, net_wm_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success && data &&
                 std::string(reinterpret_cast<char*>(data), n) == title;
    if (data) xfree(data);
    return match;
  };
  Window root = root_of(d), parent, *children = nullptr;
  unsigned count = 0;
  bool sent = false;
  if (net_wm_pid != None && tree(d, root, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      Atom type;
      int format;
      unsigned long n, after;
      unsigned char* data = nullptr;
      if (prop(d, children[i], net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
          data && n == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid && titled(children[i])) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = children[i];
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(delete_window);
        e.xclient.data.l[1] = CurrentTime;
        send(d, children[i], False, NoEventMask, &e);
        sent = true;
      }
      if (data) xfree(data);
    }
    if (children) xfree(children);
  }
  flush(d);
  close(d);
  on_error(previous);
  return sent;
}

void post_report(int port, const Json& report) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(std::uint16_t(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    std::string body = report.dump();
    send_all(fd, "POST /report HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    char buf[256];
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
  }
  ::close(fd);
}

std::vector<std::string> desktop_exec_words(const std::string& exec, const std::string& link) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted && c == '\\' && i + 1 < exec.size()) {
      word += exec[++i];
    } else if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any || !word.empty()) words.push_back(word);
      word.clear();
      any = false;
    } else if (c == '%' && !quoted && i + 1 < exec.size()) {
      const char code = exec[++i];
      if (code == '%') word += '%';
      if (code == 'u') word += link;
      any = true;
    } else {
      word += c;
    }
  }
  if (any || !word.empty()) words.push_back(word);
  return words;
}

}  // namespace e2e

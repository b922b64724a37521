#include "update_site.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace updater_test {

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "corvelind-updater-XXXXXX").string();
  path = ::mkdtemp(pattern.data());
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path, ec);
}

int run(const std::vector<std::string>& argv, std::string* out) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  if (out) *out = text;
  if (rc != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string run_ok(const std::vector<std::string>& argv) {
  std::string out;
  const int status = run(argv, &out);
  std::string line;
  for (const auto& a : argv) line += a + " ";
  EXPECT_EQ(status, 0) << line << "\n" << out;
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& path, const std::string& text, fs::perms perms) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  fs::permissions(path, perms);
}

std::string base64(const std::string& bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += table[n >> 18];
    out += table[(n >> 12) & 63];
    out += table[(n >> 6) & 63];
    out += table[n & 63];
  }
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += table[n >> 18];
    out += table[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? table[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

KeyPair::KeyPair(const fs::path& dir, const std::string& name)
    : public_file(dir / (name + ".pub")), secret_file(dir / (name + ".key")) {
  run_ok({"minisign", "-G", "-W", "-p", public_file.string(), "-s", secret_file.string()});
}

std::string sign(const KeyPair& key, const fs::path& file, bool legacy, const std::string& trusted_comment) {
  std::vector<std::string> argv = {"minisign", "-S", "-s", key.secret_file.string(), "-m", file.string(),
                                   "-t",       trusted_comment};
  if (legacy) argv.push_back("-l");
  run_ok(argv);
  return read_file(file.string() + ".minisig");
}

void make_tree(const fs::path& dir, const std::string& version) {
  write_file(dir / "corvelind", "#!/bin/sh\necho " + version + "\n", fs::perms(0755));
  write_file(dir / "corvelind-install.json", "{\"version\": \"" + version + "\"}\n");
  write_file(dir / "share" / "notes.txt", "the tree of " + version + "\n");
}

void make_archive(const fs::path& tree, const fs::path& archive) {
  run_ok({"tar", "--format=ustar", "-czf", archive.string(), "-C", tree.string(), "."});
}

std::vector<std::string> snapshot(const fs::path& dir) {
  std::vector<std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string line = fs::relative(entry.path(), dir).string();
    if (entry.is_regular_file()) line += ": " + read_file(entry.path());
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

HttpsServer::HttpsServer(const fs::path& dir) : dir_(dir) {
  fs::create_directories(root());
  run_ok({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
          (dir_ / "key.pem").string(), "-out", ca_file().string(), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
          "subjectAltName=IP:127.0.0.1"});
  std::vector<std::string> argv = {"python3",
                                   std::string(CORVELIND_SOURCE_DIR) + "/tests/platform/updater/https_server.py",
                                   root().string(),
                                   ca_file().string(),
                                   (dir_ / "key.pem").string(),
                                   (dir_ / "port").string(),
                                   (dir_ / "requests.log").string()};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  if (posix_spawnp(&pid_, "python3", nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
  for (int i = 0; i < 600 && !fs::exists(dir_ / "port"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  port_ = std::atoi(read_file(dir_ / "port").c_str());
  EXPECT_GT(port_, 0) << "the HTTPS server did not start";
}

HttpsServer::~HttpsServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
  }
}

std::vector<std::string> HttpsServer::requested_paths() const {
  std::vector<std::string> out;
  std::istringstream in(read_file(dir_ / "requests.log"));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace updater_test

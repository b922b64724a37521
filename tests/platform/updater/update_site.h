// What the update service's tests share: commands run to completion, throw-away minisign
// keys, a loopback HTTPS server with a certificate made for the test, and install trees.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace updater_test {

namespace fs = std::filesystem;

// A folder removed at the end of the test.
struct TempDir {
  fs::path path;
  TempDir();
  ~TempDir();
};

// Runs the program with its arguments; its exit status (or -1), with its output in `out`.
int run(const std::vector<std::string>& argv, std::string* out = nullptr);
// The same, failing the test unless it exits with 0.
std::string run_ok(const std::vector<std::string>& argv);

std::string read_file(const fs::path& path);
// A minisign file's lines, and back: a test edits one line of a key or a signature.
std::vector<std::string> lines_of(const std::string& text);
std::string joined(const std::vector<std::string>& lines);
void write_file(const fs::path& path, const std::string& text, fs::perms perms = fs::perms(0644));
std::string base64(const std::string& bytes);

// A minisign key pair without a password.
struct KeyPair {
  fs::path public_file;
  fs::path secret_file;
  KeyPair(const fs::path& dir, const std::string& name);
  std::string public_base64() const { return base64(read_file(public_file)); }
};

// Signs the file into file + ".minisig"; the signature file's text.
std::string sign(const KeyPair& key, const fs::path& file, bool legacy = false,
                 const std::string& trusted_comment = "corvelind update");

// A tree as the archive holds it: a program that prints its version, and the tree's record.
void make_tree(const fs::path& dir, const std::string& version);
// A gzip-compressed ustar archive of the tree.
void make_archive(const fs::path& tree, const fs::path& archive);
// File names and contents below the folder, in order.
std::vector<std::string> snapshot(const fs::path& dir);

// Serves a folder over HTTPS on 127.0.0.1 (see https_server.py).
class HttpsServer {
 public:
  explicit HttpsServer(const fs::path& dir);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  fs::path root() const { return dir_ / "site"; }
  fs::path ca_file() const { return dir_ / "cert.pem"; }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  int port() const { return port_; }
  std::vector<std::string> requested_paths() const;

 private:
  fs::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace updater_test

// One running instance per user: a Unix domain socket named after the application's
// identifier. A later launch hands its arguments and working directory to the instance
// that listens there; only peers of the same user are heard.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/result.h"

namespace platform {

struct Launch {
  std::vector<std::string> args;
  std::string cwd;
};

// $XDG_RUNTIME_DIR when it is a private folder of this user; otherwise a private folder
// "<identifier>-<uid>" in the temporary folder ($TMPDIR, or /tmp where that is too long or
// others may replace what it holds), made when missing. One of that name that is not this
// user's alone is passed over for "<identifier>-<uid>.1", and so on.
Result<std::filesystem::path> single_instance_socket_path(const std::string& identifier);

class SingleInstanceSocket {
 public:
  using OnLaunch = std::function<void(Launch)>;

  // Hands `self` to the instance listening at `path` and answers nullptr once it has taken
  // it (the running instance answers at once; a few seconds without an answer is an error);
  // otherwise binds the socket (a stale one is removed first) and calls on_launch on
  // its listener thread for every later launch (it must return soon and never release).
  static Result<std::unique_ptr<SingleInstanceSocket>> claim(const std::filesystem::path& path, const Launch& self,
                                                             OnLaunch on_launch);

  ~SingleInstanceSocket();
  SingleInstanceSocket(const SingleInstanceSocket&) = delete;
  SingleInstanceSocket& operator=(const SingleInstanceSocket&) = delete;

  // Stops listening, closes and unlinks the socket; later calls do nothing.
  void release();
  const std::filesystem::path& path() const;

  struct Impl;

 private:
  explicit SingleInstanceSocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform

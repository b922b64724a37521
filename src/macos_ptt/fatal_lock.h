// A mutex over a value that ends the process with its own text when it is locked after a
// holder left by an exception: the value may be half-changed, and going on would act on it.
#pragma once

#include <exception>
#include <mutex>

#include "platform/diag.h"

namespace macos_ptt {

template <class T>
class FatalLock {
 public:
  explicit FatalLock(const char* fatal_text) : fatal_text_(fatal_text) {}
  FatalLock(const FatalLock&) = delete;
  FatalLock& operator=(const FatalLock&) = delete;

  class Guard {
   public:
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_) owner_.poisoned_ = true;
      owner_.mutex_.unlock();
    }
    T& operator*() { return owner_.value_; }
    T* operator->() { return &owner_.value_; }

   private:
    friend class FatalLock;
    explicit Guard(FatalLock& owner) : owner_(owner), exceptions_(std::uncaught_exceptions()) {}
    FatalLock& owner_;
    int exceptions_;
  };

  Guard lock() {
    mutex_.lock();
    if (poisoned_) platform::diag::abort_process(fatal_text_);
    return Guard(*this);
  }

 private:
  const char* fatal_text_;
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace macos_ptt

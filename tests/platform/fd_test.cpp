// The descriptor and directory holders: each descriptor is closed once, by whoever holds it
// last, and an error set before a holder goes is still the one its caller reads.
#include "platform/fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int open_null() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(FdHolder, ClosesWhatItHoldsLastAndKeepsErrno) {
  int raw = -1;
  {
    platform::Fd first(open_null());
    raw = first.get();
    ASSERT_TRUE(first);
    platform::Fd second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_TRUE(is_open(raw)) << "the moved-from holder closed it";
    platform::Fd third;
    third = std::move(second);
    EXPECT_TRUE(is_open(raw));
    errno = ENOSPC;
  }
  EXPECT_EQ(errno, ENOSPC) << "closing took the caller's error";
  EXPECT_FALSE(is_open(raw));

  // Assigning over a holder closes what it held; released, a descriptor is the caller's.
  platform::Fd holder(open_null());
  const int replaced = holder.get();
  holder = platform::Fd(open_null());
  EXPECT_FALSE(is_open(replaced));
  const int released = holder.release();
  holder.reset();
  EXPECT_TRUE(is_open(released));
  EXPECT_EQ(::close(released), 0);

  // close() answers for itself, and once.
  platform::Fd closing(open_null());
  EXPECT_EQ(closing.close(), 0);
  EXPECT_FALSE(closing);
  EXPECT_EQ(closing.close(), 0);
}

TEST(DirHolder, TakesTheFolderDescriptorOnlyWhenTheStreamIsMade) {
  char folder[] = "/tmp/fd-test-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/file";
  ASSERT_EQ(::close(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)), 0);

  int raw = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  {
    const platform::Dir dir = platform::open_dir(platform::Fd(raw));
    ASSERT_TRUE(dir);
    EXPECT_EQ(::dirfd(dir.get()), raw);
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));

  // Not a folder: no stream, and the descriptor closed all the same.
  raw = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  EXPECT_FALSE(platform::open_dir(platform::Fd(raw)));
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_FALSE(is_open(raw));

  EXPECT_FALSE(platform::open_dir((std::string(folder) + "/none").c_str()));
  ::unlink(file.c_str());
  ::rmdir(folder);
}

}  // namespace

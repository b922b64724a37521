#include "platform/updater/install.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/diag.h"
#include "platform/fd.h"
#include "platform/json.h"

namespace platform::updater {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlock = 512;
constexpr std::size_t kMaxEntries = 20000;
constexpr std::uint64_t kMaxUnpackedBytes = 1ull << 30;
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;
constexpr mode_t kProgramMode = 0755;
// The old tree's name when the two renames of the fallback swap move it aside.
constexpr std::string_view kAsideSuffix = ".old";

Error bad_archive(const std::string& text) { return Error{ErrorKind::InvalidArgument, "the update archive " + text}; }
Error io(const std::string& text) { return Error{ErrorKind::Io, text}; }

std::string field(const unsigned char* block, std::size_t at, std::size_t size) {
  const char* start = reinterpret_cast<const char*>(block + at);
  return std::string(start, strnlen(start, size));
}

std::optional<std::uint64_t> octal(const unsigned char* block, std::size_t at, std::size_t size) {
  std::uint64_t v = 0;
  bool digits = false;
  for (std::size_t i = at; i < at + size; ++i) {
    const unsigned char c = block[i];
    if (c == 0 || c == ' ') {
      if (digits) break;
      continue;
    }
    if (c < '0' || c > '7' || v > (std::uint64_t(1) << 60)) return std::nullopt;
    v = v * 8 + (c - '0');
    digits = true;
  }
  if (!digits) return std::nullopt;
  return v;
}

bool checksum_ok(const unsigned char* block) {
  auto stored = octal(block, 148, 8);
  if (!stored) return false;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : block[i];
  return sum == *stored;
}

// The entry's path below the tree, or nullopt when it would leave it.
std::optional<fs::path> relative_path(const std::string& name) {
  if (name.empty() || name[0] == '/') return std::nullopt;
  fs::path out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") out /= part;
    start = end + 1;
  }
  return out;
}

struct GzFile {
  gzFile f;
  explicit GzFile(const fs::path& p) : f(gzopen(p.c_str(), "rb")) {}
  ~GzFile() {
    if (f) gzclose(f);
  }
  // 1: a whole block; 0: the end of the file; -1: an error or a part of a block.
  int read_block(unsigned char* into) {
    const int n = gzread(f, into, kBlock);
    if (n == static_cast<int>(kBlock)) return 1;
    return n == 0 ? 0 : -1;
  }
};

Error cannot_unpack(const fs::path& target, int error) {
  return io("cannot unpack the update into " + target.string() + ": " + std::strerror(error));
}

// The folder and any missing one above it, up to `into`, each 0755: the umask is the
// process's, the installed tree is every user's to run and this user's alone to change.
Status make_folders(const fs::path& into, const fs::path& relative) {
  fs::path at = into;
  for (const auto& part : relative) {
    at /= part;
    if (::mkdir(at.c_str(), kFolderMode) != 0) {
      struct stat st{};
      if (errno != EEXIST) return cannot_unpack(at, errno);
      if (::lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return bad_archive("holds " + at.filename().string() + " as a file and as a folder");
      continue;
    }
    if (::chmod(at.c_str(), kFolderMode) != 0) return cannot_unpack(at, errno);
  }
  return {};
}

Status write_entry(GzFile& in, const fs::path& target, std::uint64_t size, bool executable) {
  const mode_t mode = executable ? kProgramMode : kFileMode;
  const Fd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  if (!fd) {
    if (errno == EEXIST) return bad_archive("holds " + target.filename().string() + " twice");
    return cannot_unpack(target, errno);
  }
  unsigned char block[kBlock];
  std::uint64_t left = size;
  Status status;
  if (::fchmod(fd.get(), mode) != 0) status = cannot_unpack(target, errno);
  while (status.ok() && left > 0) {
    if (in.read_block(block) != 1) {
      status = bad_archive("ends in the middle of a file");
      break;
    }
    const std::size_t n = left < kBlock ? static_cast<std::size_t>(left) : kBlock;
    if (!diag::write_all(fd.get(), std::string_view(reinterpret_cast<const char*>(block), n))) {
      status = cannot_unpack(target, errno);
      break;
    }
    left -= n;
  }
  if (status.ok() && ::fsync(fd.get()) != 0) status = io("cannot unpack the update: " + std::string(std::strerror(errno)));
  return status;
}

Status check_tree(const fs::path& tree, const std::string& version) {
  struct stat st{};
  const fs::path program = tree / kProgramName;
  if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR))
    return bad_archive(std::string("holds no program `") + kProgramName + "`");
  std::ifstream in(tree / kTreeRecord);
  const Json record = in ? Json::parse(in, nullptr, false) : Json();
  if (!record.is_object() || !record.contains("version") || !record["version"].is_string())
    return bad_archive(std::string("holds no readable ") + kTreeRecord);
  // The manifest is not signed, the archive is: a signed old archive offered as a newer
  // version is refused here.
  if (record["version"].get<std::string>() != version)
    return bad_archive("is version " + record["version"].get<std::string>() + ", not the " + version +
                       " the manifest offers");
  return {};
}

Error not_writable(const fs::path& location, int error) {
  return io("cannot install the update: " + location.string() + " is not writable by this user (" +
            std::strerror(error) + "); an installation there is updated by whatever installed it");
}

// The tree's own path, without a trailing separator, so that its parent is its location.
fs::path tree_path(const fs::path& root) {
  fs::path p = root.lexically_normal();
  return p.has_filename() ? p : p.parent_path();
}

fs::path location_of(const fs::path& root) { return tree_path(root).parent_path(); }

Error cannot_replace(const fs::path& root, int error) {
  return io("cannot replace " + root.string() + ": " + std::strerror(error));
}

// Puts the staged tree at `root` and answers where the old tree is now. Both names swap in
// one step; where the file system cannot, the old tree is moved aside first and put back
// when the new one cannot follow.
Result<fs::path> swap_in(const fs::path& staged, const fs::path& root, const Renames& renames) {
  if (renames.exchange(staged, root) == 0) return staged;
  if (errno != EINVAL && errno != ENOSYS) return cannot_replace(root, errno);
  const fs::path aside = staged.string() + std::string(kAsideSuffix);
  if (renames.move(root, aside) != 0) return cannot_replace(root, errno);
  if (renames.move(staged, root) != 0) {
    const int error = errno;
    if (renames.move(aside, root) != 0) {
      const int back = errno;
      return io("cannot replace " + root.string() + ": " + std::strerror(error) + "; the old tree is kept at " +
                aside.string() + " and could not be put back: " + std::strerror(back));
    }
    return cannot_replace(root, error);
  }
  return aside;
}

}  // namespace

Result<fs::path> install_root_of(const fs::path& executable) {
  const fs::path root = executable.parent_path();
  std::error_code ec;
  if (!fs::is_regular_file(root / kTreeRecord, ec))
    return Error{ErrorKind::Unsupported, "this copy of the program at " + root.string() +
                                             " is updated by its package manager or the way it was installed: it "
                                             "was not installed from an update archive (it has no " +
                                             kTreeRecord + "), so it cannot update itself"};
  return root;
}

Status unpack_archive(const fs::path& archive, const fs::path& into) {
  GzFile in(archive);
  if (!in.f) return io("cannot read the update archive: " + std::string(std::strerror(errno)));
  unsigned char block[kBlock];
  std::size_t entries = 0;
  std::uint64_t total = 0;
  for (;;) {
    const int got = in.read_block(block);
    if (got != 1) return bad_archive(got == 0 ? "ends without its end marker" : "is damaged or cut short");
    if (gzdirect(in.f)) return bad_archive("is not gzip-compressed");
    if (std::all_of(block, block + kBlock, [](unsigned char b) { return b == 0; })) return {};
    if (!checksum_ok(block) || field(block, 257, 5) != "ustar") return bad_archive("is not a ustar archive");
    if (++entries > kMaxEntries) return bad_archive("holds more than " + std::to_string(kMaxEntries) + " entries");

    std::string name = field(block, 0, 100);
    if (const std::string prefix = field(block, 345, 155); !prefix.empty()) name = prefix + "/" + name;
    const auto size = octal(block, 124, 12);
    const auto mode = octal(block, 100, 8);
    const char type = static_cast<char>(block[156]);
    const auto path = relative_path(name);
    if (!size || !mode) return bad_archive("has a damaged header");
    if (!path) return bad_archive("names `" + name + "`, outside the install tree");
    if (type != '0' && type != '\0' && type != '5')
      return bad_archive("holds `" + name + "`, which is neither a file nor a folder");
    total += *size;
    if (total > kMaxUnpackedBytes) return bad_archive("unpacks to more than " + std::to_string(kMaxUnpackedBytes) + " bytes");

    if (type == '5') {
      if (auto made = make_folders(into, *path); !made.ok()) return made;
      continue;
    }
    if (path->empty()) return bad_archive("has a file without a name");
    if (auto made = make_folders(into, path->parent_path()); !made.ok()) return made;
    if (auto written = write_entry(in, into / *path, *size, (*mode & 0111) != 0); !written.ok()) return written;
  }
}

Status check_writable(const fs::path& root) {
  const fs::path parent = location_of(root);
  if (::access(parent.c_str(), W_OK) != 0) return not_writable(parent, errno);
  return {};
}

LeftoverPlace staged_trees_of(const fs::path& root) {
  return {location_of(root), FolderNaming{"." + tree_path(root).filename().string() + ".update-", kAsideSuffix}};
}

const Renames& system_renames() {
  static const Renames renames{
      [](const fs::path& a, const fs::path& b) {
        return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
      },
      [](const fs::path& from, const fs::path& to) { return ::rename(from.c_str(), to.c_str()); }};
  return renames;
}

Status install_archive(const fs::path& archive, const fs::path& root_in, const std::string& version,
                       const Renames& renames) {
  const fs::path root = tree_path(root_in);
  if (auto writable = check_writable(root); !writable.ok()) return writable;

  const LeftoverPlace beside = staged_trees_of(root);
  std::string pattern = beside.naming.mkdtemp_template(beside.folder);
  if (!::mkdtemp(pattern.data())) return not_writable(beside.folder, errno);
  const fs::path staged = pattern;

  Status ready = unpack_archive(archive, staged);
  if (ready.ok()) ready = check_tree(staged, version);
  if (ready.ok() && ::chmod(staged.c_str(), kFolderMode) != 0)
    ready = io("cannot prepare the update: " + std::string(std::strerror(errno)));
  fs::path discarded = staged;  // the unfinished new tree, or after the swap the old one
  if (ready.ok()) {
    auto swapped = swap_in(staged, root, renames);
    if (swapped.ok())
      discarded = *swapped;
    else
      ready = swapped.error();
  }
  std::error_code ec;
  fs::remove_all(discarded, ec);
  return ready;
}

}  // namespace platform::updater

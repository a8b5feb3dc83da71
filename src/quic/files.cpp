#include "quic/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace qev::quic::files {

namespace fs = std::filesystem;

namespace {

qev::Error os_error(const char* what, const fs::path& path, int err) {
  return qev::Error(std::system_category().message(err)).context(std::string(what) + " " + path.string());
}

// Closes a descriptor on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the error (a delayed write error surfaces here).
  int close() {
    const int rv = ::close(fd_);
    fd_ = -1;
    return rv;
  }

 private:
  int fd_;
};

template <class Container>
Result<Container> read_whole(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(os_error("reading", path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(os_error("reading", path, errno));
  Container bytes(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error("reading", path, errno));
    if (n == 0) break;  // the file shrank under us: keep what is there
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace

bool exists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

Result<Bytes> read(const fs::path& path) { return read_whole<Bytes>(path); }

Result<SecretBytes> read_secret(const fs::path& path) { return read_whole<SecretBytes>(path); }

Status write_new(const fs::path& path, ByteView bytes, bool owner_only) {
  ::unlink(path.c_str());  // a leftover of an earlier crash; O_EXCL needs it gone
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, owner_only ? 0600 : 0644));
  if (fd.get() < 0) return fail(os_error("writing", path, errno));
  auto give_up = [&](int err) {
    ::unlink(path.c_str());
    return fail(os_error("writing", path, err));
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return give_up(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return give_up(errno);
  if (fd.close() != 0) return give_up(errno);
  return {};
}

Status replace(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(os_error("writing", to, errno));
  return {};
}

Status remove(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(os_error("removing", path, errno));
  return {};
}

void sync_folder(const fs::path& dir) {
  Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace qev::quic::files

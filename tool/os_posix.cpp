// The commands' operating-system needs on POSIX systems.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tool/os.h"

namespace lumaveil {

void PrepareProcess() {}

std::string NarrowPath(const std::filesystem::path& path) { return path.string(); }

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  bool same = std::filesystem::equivalent(a, b, ec);
  return same && !ec;
}

int ProcessId() { return int(getpid()); }

bool StderrIsTerminal() { return isatty(2); }

std::string LastErrorText() { return std::strerror(errno); }

FileOutcome CreateNewFile(const char* path) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno == EEXIST ? FileOutcome::Exists : FileOutcome::Failed;
  ::close(fd);
  return FileOutcome::Done;
}

FileOutcome MoveWithoutReplacing(const char* from, const char* to) {
  // A hard link fails when the name is taken, however late that happened.
  if (::link(from, to) == 0) {
    ::unlink(from);
    return FileOutcome::Done;
  }
  if (errno == EEXIST) return FileOutcome::Exists;
  // A file system without hard links: the check just made must do.
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(to, ec))) {
    errno = EEXIST;
    return FileOutcome::Exists;
  }
  return std::rename(from, to) == 0 ? FileOutcome::Done : FileOutcome::Failed;
}

namespace {
void (*removeAllPending)() = nullptr;

// Only calls that are safe inside a signal handler: unlink, signal, raise.
extern "C" void RemovePendingAndEnd(int signal) {
  removeAllPending();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}
}  // namespace

void OnInterrupt(void (*removeAll)()) {
  removeAllPending = removeAll;
  std::signal(SIGINT, RemovePendingAndEnd);
  std::signal(SIGTERM, RemovePendingAndEnd);
}

void RemoveFileNow(const char* path) { ::unlink(path); }

// The signal handler ends the process itself.
void StopIfInterrupted() {}

}  // namespace lumaveil

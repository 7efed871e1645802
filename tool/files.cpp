#include "tool/files.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#define getpid _getpid
#define unlink _unlink
#else
#include <unistd.h>
#endif

namespace lumaveil {

std::string Shown(const fs::path& path) { return path.string(); }

int32_t InputFileSize(const fs::path& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) throw ToolError(fmt::format("{}: no such file", Shown(path)));
  if (!fs::is_regular_file(status)) throw ToolError(fmt::format("{}: not a regular file", Shown(path)));
  uint64_t size = fs::file_size(path, ec);
  if (ec) throw ToolError(fmt::format("{}: cannot read: {}", Shown(path), ec.message()));
  if (size > MaxInputSize)
    throw ToolError(fmt::format("{}: {} bytes is too large (at most 2 GiB - 1 bytes)", Shown(path), size));
  return int32_t(size);
}

std::vector<uint8_t> ReadWholeFile(const fs::path& path) {
  InputFile in(path);
  std::vector<uint8_t> data(static_cast<size_t>(in.size));
  int32_t got = in.size ? FileRead(in.handle, data.data(), in.size) : 0;
  if (got != in.size) throw ToolError(fmt::format("{}: read error", Shown(path)));
  return data;
}

InputFile::InputFile(const fs::path& path) {
  size = InputFileSize(path);
  handle = FileOpenRead(path.string().c_str());
  if (handle == InvalidFile)
    throw ToolError(fmt::format("{}: cannot open: {}", Shown(path), std::strerror(errno)));
}

InputFile::~InputFile() { FileClose(handle); }

// Temporary files still on disk, so that an interrupt does not leave them
// behind: one slot for each entry that extract --all writes at once, and
// more. Fixed storage: the signal handler may only read it.
namespace {
constexpr int PendingSlots = 40;
char pendingPaths[PendingSlots][4096];
std::atomic<bool> pendingUsed[PendingSlots];

// Only calls that are safe inside a signal handler: unlink, signal, raise.
extern "C" void RemovePendingAndExit(int signal) {
  for (int i = 0; i < PendingSlots; ++i)
    if (pendingUsed[i].load()) unlink(pendingPaths[i]);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void RememberPending(const fs::path& path) {
  static bool handlersInstalled = false;
  if (!handlersInstalled) {
    std::signal(SIGINT, RemovePendingAndExit);
    std::signal(SIGTERM, RemovePendingAndExit);
    handlersInstalled = true;
  }
  std::string text = path.string();
  if (text.size() >= sizeof pendingPaths[0]) return;
  for (int i = 0; i < PendingSlots; ++i) {
    if (!pendingUsed[i].load()) {
      std::memcpy(pendingPaths[i], text.c_str(), text.size() + 1);
      pendingUsed[i].store(true);
      return;
    }
  }
}

void ForgetPending(const fs::path& path) {
  std::string text = path.string();
  for (int i = 0; i < PendingSlots; ++i)
    if (pendingUsed[i].load() && text == pendingPaths[i]) pendingUsed[i].store(false);
}

// True when a and b are one file, however each is spelled or linked.
bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  bool same = fs::equivalent(a, b, ec);
  return same && !ec;
}

ToolError AlreadyThere(const fs::path& target) {
  return ToolError(fmt::format("{}: already exists; give --force to replace it", Shown(target)));
}

// Moves from to to unless something is there already (errno EEXIST then).
bool RenameWithoutReplacing(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
  // The C runtime's rename never replaces on Windows.
  return std::rename(from.string().c_str(), to.string().c_str()) == 0;
#else
  // A hard link fails when the name is taken, however late that happened.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return true;
  }
  if (errno == EEXIST) return false;
  // A file system without hard links: the check just made must do.
  std::error_code ec;
  if (fs::exists(fs::symlink_status(to, ec))) {
    errno = EEXIST;
    return false;
  }
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}
}  // namespace

void OutputFile::CheckTarget(const fs::path& target, const std::vector<fs::path>& inputs, Existing existing) {
  fs::path directory = target.parent_path();
  if (directory.empty()) directory = ".";
  std::error_code ec;
  if (!fs::is_directory(directory, ec))
    throw ToolError(fmt::format("{}: the directory {} does not exist", Shown(target), Shown(directory)));
  if (fs::is_directory(target, ec)) throw ToolError(fmt::format("{}: is a directory", Shown(target)));
  for (const fs::path& input : inputs)
    if (SameFile(target, input))
      throw ToolError(fmt::format("{}: is the same file as the input {}; choose another output", Shown(target),
                                  Shown(input)));
  if (existing == Existing::Keep && fs::exists(fs::symlink_status(target, ec)))
    throw AlreadyThere(target);
}

OutputFile::OutputFile(fs::path target, const std::vector<fs::path>& inputs, Existing existing)
    : target_(std::move(target)), existing_(existing) {
  CheckTarget(target_, inputs, existing);
  fs::path directory = target_.parent_path();
  if (directory.empty()) directory = ".";
  static std::atomic<int> serial{0};
  std::string base = target_.filename().string();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = directory / fmt::format(".{}.{}-{}.tmp", base, int(getpid()), serial++);
    // Remembered first, so that an interrupt never leaves it; "x": created
    // exclusively, so an unrelated file of that name is never replaced.
    RememberPending(candidate);
    if (FILE* f = std::fopen(candidate.string().c_str(), "wbx")) {
      std::fclose(f);
      temporary_ = candidate;
      return;
    }
    int error = errno;
    ForgetPending(candidate);
    errno = error;
    if (errno != EEXIST) break;
  }
  throw ToolError(fmt::format("{}: cannot write in {}: {}", Shown(target_), Shown(directory), std::strerror(errno)));
}

OutputFile::~OutputFile() {
  Close();
  if (!committed_ && !temporary_.empty()) {
    std::error_code ec;
    fs::remove(temporary_, ec);
    ForgetPending(temporary_);
  }
}

FileHandle OutputFile::Open() {
  handle_ = FileCreate(temporary_.string().c_str());
  if (handle_ == InvalidFile)
    throw ToolError(fmt::format("{}: cannot write: {}", Shown(target_), std::strerror(errno)));
  return handle_;
}

void OutputFile::Write(const uint8_t* data, size_t size) {
  while (size > 0) {
    int32_t piece = size > (1u << 30) ? int32_t(1 << 30) : int32_t(size);
    if (FileWrite(handle_, data, piece) != piece)
      throw ToolError(fmt::format("{}: write error: {}", Shown(target_), std::strerror(errno)));
    data += piece;
    size -= size_t(piece);
  }
}

void OutputFile::Close() {
  FileClose(handle_);
  handle_ = InvalidFile;
}

void OutputFile::Commit() {
  Close();
  if (existing_ == Existing::Keep) {
    if (!RenameWithoutReplacing(temporary_, target_)) {
      if (errno == EEXIST) throw AlreadyThere(target_);
      throw ToolError(fmt::format("{}: cannot write: {}", Shown(target_), std::strerror(errno)));
    }
  } else {
    std::error_code ec;
    fs::rename(temporary_, target_, ec);
    if (ec) throw ToolError(fmt::format("{}: cannot write: {}", Shown(target_), ec.message()));
  }
  committed_ = true;
  ForgetPending(temporary_);
}

namespace {
bool StderrIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr));
#else
  return isatty(2);
#endif
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

// Work of less than a mebibyte finishes before a progress line would help.
Progress::Progress(std::string label, uint64_t workSize)
    : label_(std::move(label)), workSize_(workSize), active_(workSize >= (1u << 20) && StderrIsTerminal()) {}

Progress::~Progress() {
  if (active_ && lastShown_ != 0) std::fputs("\r\033[K", stderr);
}

void Progress::Show(uint64_t done, const std::string& detail) {
  if (!active_) return;
  int64_t now = NowMs();
  if (now - lastShown_ < 100) return;
  lastShown_ = now;
  unsigned percent = workSize_ ? unsigned(done * 100 / workSize_) : 0;
  if (percent > 100) percent = 100;
  std::string line = fmt::format("\r\033[Klumaveil: {}: {:3}%", label_, percent);
  if (!detail.empty()) line += " " + detail;
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace lumaveil

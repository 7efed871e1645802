/*
 * Reads input files within the archive's signed 32-bit size limit and writes outputs that only
 * appear once complete. Each OutputFile is written under a temporary name in its target's
 * directory and renamed by Commit, or removed by its destructor if never committed. Temporary
 * paths are also kept in fixed slots, so an interrupt handler can delete them. WriteFileSet groups
 * several OutputFiles so a directory gets all of them or none, and Progress throttles a percentage
 * line on stderr.
 */
#include "tool/files.h"

#include <fmt/format.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "tool/os.h"

namespace lumaveil {

std::string Shown(const fs::path& path) { return NarrowPath(path); }

// Building from a u8string makes the bytes read as UTF-8 rather than in the platform's narrow
// encoding.
fs::path PathFromUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// A status error and a missing file both report "no such file"; rejecting sizes above MaxInputSize
// guarantees the int32_t cast below cannot overflow.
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

// MaxInputSize is the largest size InputFile accepts, so the whole file is always read.
std::vector<uint8_t> ReadWholeFile(const fs::path& path) { return ReadFileStart(path, int64_t(MaxInputSize)); }

std::vector<uint8_t> ReadFileStart(const fs::path& path, int64_t count) {
  InputFile in(path);
  // The count is clipped to the file size, for example 16 requested of a 10-byte file gives 10; an
  // empty result skips the read.
  std::vector<uint8_t> data(static_cast<size_t>(std::min<int64_t>(count, in.size)));
  int32_t got = data.empty() ? 0 : FileRead(in.handle, data.data(), int32_t(data.size()));
  if (got != int32_t(data.size())) throw ToolError(fmt::format("{}: read error", Shown(path)));
  return data;
}

// The size check runs before opening, so a missing or oversized file fails with its own message
// rather than an open error.
InputFile::InputFile(const fs::path& path) {
  size = InputFileSize(path);
  handle = FileOpenRead(NarrowPath(path).c_str());
  if (handle == InvalidFile)
    throw ToolError(fmt::format("{}: cannot open: {}", Shown(path), LastErrorText()));
}

InputFile::~InputFile() { FileClose(handle); }

// Temporary files still on disk, so that an interrupt does not leave them
// behind: one slot for each entry that extract --all writes at once, and
// more. Fixed storage: the interrupt handler may only read it.
namespace {
constexpr int PendingSlots = 40;
// Paths of 4096 bytes or more, terminator included, are not remembered; see the length check in
// RememberPending.
char pendingPaths[PendingSlots][4096];
std::atomic<bool> pendingUsed[PendingSlots];

// Runs from the interrupt handler, so it touches only the fixed arrays and atomic flags.
void RemovePending() {
  for (int i = 0; i < PendingSlots; ++i)
    if (pendingUsed[i].load()) RemoveFileNow(pendingPaths[i]);
}

void RememberPending(const fs::path& path) {
  // The handler is installed on the first temporary file, not at startup.
  static bool handlerInstalled = false;
  if (!handlerInstalled) {
    OnInterrupt(RemovePending);
    handlerInstalled = true;
  }
  std::string text = NarrowPath(path);
  if (text.size() >= sizeof pendingPaths[0]) return;
  for (int i = 0; i < PendingSlots; ++i) {
    if (!pendingUsed[i].load()) {
      // The path is copied with its terminator before the flag is set, so the handler never sees a
      // used slot with a half-written path; when all slots are taken, the path goes untracked.
      std::memcpy(pendingPaths[i], text.c_str(), text.size() + 1);
      pendingUsed[i].store(true);
      return;
    }
  }
}

// Clears every slot holding this text, including duplicates.
void ForgetPending(const fs::path& path) {
  std::string text = NarrowPath(path);
  for (int i = 0; i < PendingSlots; ++i)
    if (pendingUsed[i].load() && text == pendingPaths[i]) pendingUsed[i].store(false);
}

ToolError AlreadyThere(const fs::path& target) {
  return ToolError(fmt::format("{}: already exists; give --force to replace it", Shown(target)));
}
}  // namespace

// An empty parent path means the current directory; with Keep, symlink_status makes even a
// dangling link count as an existing target.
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

// Temporary names are ".<name>.<pid>-<serial>.tmp", and the serial is shared by all objects, so
// names in one process differ. A name that already exists is retried with the next serial, up to
// 100 times, while any other creation failure stops at once with its error text.
OutputFile::OutputFile(fs::path target, const std::vector<fs::path>& inputs, Existing existing)
    : target_(std::move(target)), existing_(existing) {
  CheckTarget(target_, inputs, existing);
  fs::path directory = target_.parent_path();
  if (directory.empty()) directory = ".";
  static std::atomic<int> serial{0};
  std::string base = NarrowPath(target_.filename());
  std::string why = "every temporary name is taken";
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = directory / fmt::format(".{}.{}-{}.tmp", base, ProcessId(), serial++);
    // Remembered first, so that an interrupt never leaves it; created
    // exclusively, so an unrelated file of that name is never replaced.
    RememberPending(candidate);
    FileOutcome created = CreateNewFile(NarrowPath(candidate).c_str());
    if (created == FileOutcome::Done) {
      temporary_ = candidate;
      return;
    }
    if (created == FileOutcome::Failed) why = LastErrorText();
    ForgetPending(candidate);
    if (created == FileOutcome::Failed) break;
  }
  throw ToolError(fmt::format("{}: cannot write in {}: {}", Shown(target_), Shown(directory), why));
}

// Uncommitted temporaries are deleted and dropped from the interrupt list; after a successful
// Commit the rename has already moved the file.
OutputFile::~OutputFile() {
  Close();
  if (!committed_ && !temporary_.empty()) {
    std::error_code ec;
    fs::remove(temporary_, ec);
    ForgetPending(temporary_);
  }
}

FileHandle OutputFile::Open() {
  handle_ = FileCreate(NarrowPath(temporary_).c_str());
  if (handle_ == InvalidFile)
    throw ToolError(fmt::format("{}: cannot write: {}", Shown(target_), LastErrorText()));
  return handle_;
}

void OutputFile::Write(const uint8_t* data, size_t size) {
  while (size > 0) {
    // Writes in pieces of at most 1 GiB so each count fits int32_t: 3 GiB goes as three writes.
    int32_t piece = size > (1u << 30) ? int32_t(1 << 30) : int32_t(size);
    if (FileWrite(handle_, data, piece) != piece)
      throw ToolError(fmt::format("{}: write error: {}", Shown(target_), LastErrorText()));
    data += piece;
    size -= size_t(piece);
  }
}

void OutputFile::Close() {
  FileClose(handle_);
  // Resetting the handle lets Close run again from Commit and the destructor without reusing a
  // closed handle.
  handle_ = InvalidFile;
}

void OutputFile::Commit() {
  Close();
  if (existing_ == Existing::Keep) {
    // The move without replacing still refuses a file that appeared after CheckTarget; on a throw,
    // committed_ stays false and the destructor removes the temporary.
    FileOutcome moved = MoveWithoutReplacing(NarrowPath(temporary_).c_str(), NarrowPath(target_).c_str());
    if (moved == FileOutcome::Exists) throw AlreadyThere(target_);
    if (moved == FileOutcome::Failed)
      throw ToolError(fmt::format("{}: cannot write: {}", Shown(target_), LastErrorText()));
  } else {
    std::error_code ec;
    fs::rename(temporary_, target_, ec);
    if (ec) throw ToolError(fmt::format("{}: cannot write: {}", Shown(target_), ec.message()));
  }
  committed_ = true;
  ForgetPending(temporary_);
}

// All targets are checked before any temporary is made, and existed records which paths were new,
// because only those are deleted on failure. Files that were replaced are not restored.
void WriteFileSet(const fs::path& directory, const std::vector<fs::path>& names, const std::vector<fs::path>& inputs,
                  Existing existing, const std::function<void(size_t index, OutputFile& output)>& write) {
  std::vector<fs::path> paths;
  for (const fs::path& name : names) paths.push_back(directory / name);
  std::error_code ec;
  const bool directoryExisted = fs::is_directory(directory, ec);
  std::vector<bool> existed(paths.size(), false);
  if (directoryExisted) {
    for (size_t i = 0; i < paths.size(); ++i) {
      OutputFile::CheckTarget(paths[i], inputs, existing);
      existed[i] = fs::exists(fs::symlink_status(paths[i], ec));
    }
  } else if (!fs::create_directory(directory, ec) || ec) {
    throw ToolError(fmt::format("{}: cannot create the directory: {}", Shown(directory),
                                ec ? ec.message() : "it exists and is not a directory"));
  }

  std::vector<fs::path> created;
  // outputs lives inside the try, so every uncommitted temporary is removed by its destructor
  // before the catch tries to remove a directory this call created.
  try {
    std::vector<std::unique_ptr<OutputFile>> outputs;
    for (size_t i = 0; i < paths.size(); ++i) {
      outputs.push_back(std::make_unique<OutputFile>(paths[i], inputs, existing));
      write(i, *outputs.back());
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
      outputs[i]->Commit();
      if (!existed[i]) created.push_back(paths[i]);
    }
  } catch (...) {
    for (auto& path : created) fs::remove(path, ec);
    if (!directoryExisted) fs::remove(directory, ec);
    throw;
  }
}

namespace {
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

// Work of less than a mebibyte finishes before a progress line would help.
Progress::Progress(std::string label, uint64_t workSize)
    : label_(std::move(label)), workSize_(workSize), active_(workSize >= (1u << 20) && StderrIsTerminal()) {}

Progress::~Progress() {
  // The line is cleared only if Show ever printed one; "\r\033[K" returns to the start of the line
  // and erases it.
  if (active_ && lastShown_ != 0) std::fputs("\r\033[K", stderr);
}

void Progress::Show(uint64_t done, const std::string& detail) {
  if (!active_) return;
  int64_t now = NowMs();
  // At most one redraw every 100 ms.
  if (now - lastShown_ < 100) return;
  lastShown_ = now;
  // A zero work size shows 0%; done past the total is clamped, so 3 MiB done of 2 MiB shows 100%.
  unsigned percent = workSize_ ? unsigned(done * 100 / workSize_) : 0;
  if (percent > 100) percent = 100;
  std::string line = fmt::format("\r\033[Klumaveil: {}: {:3}%", label_, percent);
  if (!detail.empty()) line += " " + detail;
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace lumaveil

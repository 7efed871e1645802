// File handling for the commands: whole-file reads with the size limit of the
// stored formats, outputs that appear only when complete, and the one error
// type every command reports through.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file.h"

namespace lumaveil {

namespace fs = std::filesystem;

// Sizes and offsets in the archive are signed 32-bit.
inline constexpr uint64_t MaxInputSize = 0x7FFFFFFF;

// A failure the user sees as one line: "lumaveil: <what>".
struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The path as the user wrote it, for messages.
std::string Shown(const fs::path& path);
// A path written in UTF-8, as a manifest holds it.
fs::path PathFromUtf8(const std::string& text);

// Size of a regular file; throws naming the file when it is missing, not a
// regular file, or larger than MaxInputSize.
int32_t InputFileSize(const fs::path& path);
std::vector<uint8_t> ReadWholeFile(const fs::path& path);
// The first bytes of a file, at most count of them.
std::vector<uint8_t> ReadFileStart(const fs::path& path, int64_t count);

// An input file opened with the platform layer, closed on scope exit.
struct InputFile {
  explicit InputFile(const fs::path& path);  // checks the size limit too
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  FileHandle handle = InvalidFile;
  int32_t size = 0;
};

// An output written under a temporary name in the target's directory and
// renamed over the target by Commit; removed when destroyed uncommitted, so a
// failure never leaves a partial file. It is never one of the command's
// inputs (compared as files: other spellings, links and hard links
// included), and with Existing::Keep never replaces a file that is there.
enum class Existing { Replace, Keep };
class OutputFile {
 public:
  explicit OutputFile(fs::path target, const std::vector<fs::path>& inputs = {},
                      Existing existing = Existing::Replace);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The constructor's checks of the target alone, for a command that checks
  // all of its outputs before it writes any; throws naming the target.
  static void CheckTarget(const fs::path& target, const std::vector<fs::path>& inputs, Existing existing);

  const fs::path& TemporaryPath() const { return temporary_; }
  // Opens the temporary file for writing (the platform layer's handle).
  FileHandle Open();
  // Writes all bytes to the open handle; throws on a short write.
  void Write(const uint8_t* data, size_t size);
  // Closes the handle if open (the archive writer closes its own).
  void Close();
  void Commit();

 private:
  fs::path target_, temporary_;
  Existing existing_;
  FileHandle handle_ = InvalidFile;
  bool committed_ = false;
};

// Files written into one directory as a set: all of them or none. The
// directory is created when missing (its parent must exist); every target is
// checked before anything is written; write(index, output) fills each one's
// temporary file, and they take their names only once all are written. On a
// failure, what this call created goes again: files it added and the
// directory.
void WriteFileSet(const fs::path& directory, const std::vector<fs::path>& names, const std::vector<fs::path>& inputs,
                  Existing existing, const std::function<void(size_t index, OutputFile& output)>& write);

// Progress on stderr for long work, only when stderr is a terminal.
class Progress {
 public:
  Progress(std::string label, uint64_t workSize);
  ~Progress();
  void Show(uint64_t done, const std::string& detail = {});
  void SetWorkSize(uint64_t workSize) { workSize_ = workSize; }
  bool active() const { return active_; }

 private:
  std::string label_;
  uint64_t workSize_;
  bool active_;
  int64_t lastShown_ = 0;
};

}  // namespace lumaveil

// What the commands need of the operating system beyond the platform file
// layer: os_posix.cpp or os_win32.cpp, chosen by the target. Paths are
// narrow strings as NarrowPath gives them.
#pragma once
#include <filesystem>
#include <string>

namespace lumaveil {

// Sets up the standard streams and the encoding of narrow file names; first
// thing in main.
void PrepareProcess();

// The path as the platform layer's narrow calls take it, and as the command
// line gives paths: on Windows in the ANSI code page, which is also how the
// C++ library reads a narrow path (its string() would give UTF-8 there).
std::string NarrowPath(const std::filesystem::path& path);
// True when a and b name one file, however each is spelled or linked.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// This process's id, for the names of temporary files.
int ProcessId();
// True when stderr is a terminal that can show the progress line.
bool StderrIsTerminal();
// Why the last file operation failed, in the system's words.
std::string LastErrorText();

enum class FileOutcome { Done, Exists, Failed };
// Creates path as a new, empty file; Exists when anything has that name.
FileOutcome CreateNewFile(const char* path);
// Gives the file from the name to, unless something has that name already
// (however late it appeared).
FileOutcome MoveWithoutReplacing(const char* from, const char* to);

// On an interrupt (Ctrl-C; on POSIX also SIGTERM) removeAll runs, then the
// process ends the way the interrupt ends it.
void OnInterrupt(void (*removeAll)());
// Removes path from within removeAll, even while this process writes it.
void RemoveFileNow(const char* path);
// After a failure an interrupt may have caused: waits while the interrupt
// ends the process, so that its failure is not reported as another.
void StopIfInterrupted();

}  // namespace lumaveil

// The names of the files the installer creates: the installed screensaver
// file in the Windows directory and the document in the temporary directory.
// One set of rules for the installer, which refuses a bad name at run time,
// and for the tool, which refuses it when it builds and reports it when it
// verifies. Plain code without allocation, for the CRT-free installer too.
#pragma once
#include <cstdint>

// Why a name cannot be the name of a file of its own in a directory.
enum class NameProblem : uint8_t {
  None,
  Empty,
  Character,           // a path separator, ':', a control character or one of < > " | ? *
  DoubleDot,           // "..": anywhere, so that no name can climb out of the directory
  TrailingDotOrSpace,  // Windows drops them, so the file would get another name
  Device,              // CON, PRN, AUX, NUL, COM0-9 or LPT0-9, with any extension
  NotScreensaver,      // an installed file's name that is not "<name>.scr"
};

// The first problem of name, or None. at (when given) receives where it lies:
// the character's index, or for a device name the length of its base name.
NameProblem FileNameProblem(const char* name, int32_t* at = nullptr);
// No problem: the name stays a file of its own in the directory it is put in.
bool IsPlainFileName(const char* name);

// The installed file's name (SaverName followed by ".scr"): a plain file name
// that ends in ".scr" (any letter case) with at least one character before it.
NameProblem SaverFileNameProblem(const char* saverFileName, int32_t* at = nullptr);

// The part of the 256-byte DocumentPath field after its last backslash (all
// of it when there is none); null when the field holds no terminating zero.
const char* DocumentNamePart(const uint8_t* documentPathField);
// The document's file name: DocumentNamePart when it is a plain file name, else null.
const char* DocumentFileName(const uint8_t* documentPathField);

// The installation procedure: builds the screensaver file in the Windows
// directory from the installer's own payload, activates it, registers its
// uninstall entry, provides the accompanying document and reports the outcome.
#pragma once
#include <cstdint>

#include "installer/names.h"
#include "platform/file.h"

// One whole installation from the source that the first check opened and the
// settings read from it; the outcome is g_run.InstallSucceeded.
void InstallScreensaver();
// Copies base, then base01, base02, ... up to the first that fails; leaves the
// failure latch as it found it. Returns 0.
int CopyAdditionalEntries(const char* base);
// Copies the two byte ranges that InstallInfo names from the installer file
// into the new file, then moves the new file to its end.
void CopyPatchRanges(FileHandle installer, FileHandle target);

// The full path of the installed file for SaverFileName into path (260
// bytes); false when the name is not a plain ".scr" file name or the path,
// with room for " /s" behind it, does not fit.
bool SaverTargetPath(const char* saverFileName, char* path);

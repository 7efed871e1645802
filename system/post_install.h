// What the installer does to the desktop around the install: closing an open
// Display Properties panel before the file is written, the post-install
// action afterwards, bringing another window to the front, and deleting the
// opened document later. Failures are silent.
#pragma once
#include <windows.h>

#include <cstdint>

#include "system/actions.h"
#include "system/text.h"  // PathCapacity

inline constexpr char DisplayPropertiesTitle[] = "Display Properties";
inline constexpr int32_t RegistryStringCapacity = 256;
inline constexpr int32_t CommandLineCapacity = 384;
inline constexpr int32_t FocusWindowLimit = 64;

// The document that action 3 opens: the installer extracts it into a folder
// of its own in the temporary directory; it is deleted here afterwards.
struct DocumentState {
  char TempPath[PathCapacity];  // the extracted document
  char Folder[PathCapacity];    // the folder made for it, removed with it
  bool DeletePending;           // opened by the action: DeleteDocumentLater deletes it
};

// The top-level window titled "Display Properties", or null.
HWND FindDisplayProperties();
// Tells an open Display Properties panel (and a box of ours, captioned
// boxCaption, that it owns) to close, waiting 100 and 300 ms; returns the
// panel, or null without waiting.
HWND CloseDisplayProperties(const char* boxCaption);
// Carries out the post-install action: 1 runs displayPropertiesCommand, 2
// starts saverFileName in the Windows directory with " /s", 3 opens the
// document. True only for code 0 (nothing done).
BOOL RunPostInstallAction(uint8_t action, const char* displayPropertiesCommand, const char* saverFileName,
                          DocumentState& document);
// Starts saverFileName in the Windows directory with " /s" (nothing when its
// path does not fit).
void StartScreensaver(const char* saverFileName);
// Starts a command line with WinExec; true when it reported success. A bare
// program name is taken from the system directory or the Windows directory
// only: Windows would look in the installer's own folder first, where a
// download may have left anything. Nothing runs when it is in neither, or
// the line does not fit.
BOOL RunCommand(const char* command);
// Opens a file (by its extension) or a URL (as ".html") with its registered
// application; true when one was started.
BOOL OpenDocument(const char* path);
// Runs the open command registered for extension with path (RunCommand);
// true when it was started. False when the command line does not fit.
BOOL OpenWithAssociation(const char* path, const char* extension);
// The default value of root\keyName as text, environment references of a
// REG_EXPAND_SZ expanded; null when missing or longer than 255 characters.
const char* ReadRegistryString(HKEY root, const char* keyName);
// Brings the first of the top 64 windows that is visible, not minimised,
// titled and not always on top to the foreground.
void FocusAnotherWindow();
// Deletes the opened document and its folder after 5 s, or schedules them
// for the restart when the document is still in use. Does nothing unless
// action 3 opened it.
void DeleteDocumentLater(DocumentState& document);
// Deletes the extracted document and the folder made for it, now.
void DeleteDocument(const DocumentState& document);

#include "tool/new_folder.h"

#include <fmt/format.h>

#include <algorithm>

#include "installer/settings.h"
#include "tool/codepage.h"
#include "tool/files.h"
#include "tool/manifest.h"
#include "tool/text.h"

namespace lumaveil {

namespace {

// A text of the installer's that names the screensaver, or fallback when the
// name makes it longer than the installer shows.
std::string NamedText(std::string_view format, std::string_view name, std::string_view fallback) {
  std::string text = fmt::format(fmt::runtime(format), name);
  auto bytes = ToCodePage(text, *FindCodePage(DefaultCodePage), nullptr, nullptr);
  return bytes && int32_t(bytes->bytes.size()) < TextCapacity ? text : std::string(fallback);
}

// A TOML basic string. The name rules leave no quote, backslash or control
// character in a saver-name; escaping them anyway keeps the file sound.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\')
      out += {'\\', c};
    else if (uint8_t(c) < 0x20 || c == 0x7F)
      out += fmt::format("\\u{:04X}", unsigned(uint8_t(c)));
    else
      out += c;
  }
  return out + "\"";
}

// A file name as one word of a command line, for the hints: in double
// quotes when it holds anything but letters, digits and . _ -.
std::string ShellWord(const std::string& name) {
  bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
  return plain ? name : "\"" + name + "\"";
}

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

std::string StarterManifest(std::string_view name) {
  const std::string quoted = Quoted(name);
  const std::string question = Quoted(NamedText("Install the {} screensaver?", name, "Install this screensaver?"));
  const std::string finish = Quoted(NamedText("{} is now your screensaver.", name, "The screensaver is installed."));
  const std::string failure =
      Quoted(NamedText("{} could not be installed.", name, "The screensaver could not be installed."));
  const std::string progress = Quoted(NamedText("Installing {}...", name, "Installing the screensaver..."));
  return fmt::format(R"(# The installer of the screensaver {name}, as `lumaveil new` started it.
# Build it in this folder, and check what it holds:
#   lumaveil build {file}
#   lumaveil verify {installer}
# Replace the files it names one by one with your own. Every key a manifest
# can have is here; the optional ones are commented out with an example
# value: remove the "# " to use one. Paths are relative to this file. The
# manual of every key: docs/manifest.md, in lumaveil's documentation.

# The Windows program the installer file starts with; by default the one
# built into lumaveil.
# stub = "installer.exe"

[installer]
# Required. The installed file is <saver-name>.scr in the Windows directory;
# the name is also the caption of every box. At most 59 characters.
saver-name = {quoted}

# Asked before installing, with the two buttons below (at most 63 and 31
# characters). Without a question the installer installs at once.
# question = {question}
# yes = "Install"
# no = "Not now"

# Shown after a successful installation, and when it failed.
# finish = {finish}
# failure = {failure}

# A progress bar while installing, with this caption.
# show-progress = true
# progress = {progress}

# What follows a successful installation: "none", "display-properties",
# "start-saver" (starts the screensaver) or "open-document", which opens the
# entry LESMI (readme.txt below) under the file name after the last
# backslash of document.
# after-install = "open-document"
# document = "readme.txt"

# false: installed and registered for uninstalling, but not made the active
# screensaver.
# activate = true

# true: a byte 166 in the file name becomes U+258C where the NT family's
# system.ini records the screensaver.
# widen-special-char = false

# Who made it: the installer's icon (a Windows .ico file of yours) and its
# version information, which Explorer shows under Properties > Details; the
# publisher, version and web address go into the uninstall entry too.
# Without them the installer keeps lumaveil's icon, and its version
# information gives only its description, product and file name.
# icon = "icon.ico"
# description = {description}
# product = {quoted}
# publisher = "Your name"
# version = "1.0"
# url = "https://example.org/"
# copyright = "© Your name"

# The Windows code page every text here is stored in: 1252 for Western
# European languages, 1250 for Central European ones such as Polish, 1251
# for Cyrillic, 932 for Japanese, ... The installer shows its texts exactly
# on a Windows that runs non-Unicode programs in that code page.
# codepage = 1252

# A 5640-byte settings record to start from: the bytes no key here sets are
# carried into the installed file unchanged.
# record = "settings.bin"

# At most two byte ranges the installer copies from its own file into the
# installed one after the entries, at absolute offsets; the first range's
# target must not be 0. Each needs all three keys.
# [[installer.patch]]
# source = 0        # offset in the installer file
# target = 1024     # offset in the installed .scr file
# length = 0        # bytes to copy, at most 8192

# The entries. SAVER, STUB, MOVIE, ZETT and KMDL are required; each table
# has exactly one of file, same-as and inline. Names are 1 to 15 printable
# ASCII characters; at most 31 entries (30 with publisher, version or url).

# The screensaver program: it becomes the beginning of the installed file.
[entry.SAVER]
file = "saver.scr"
# "auto" stores the compressed form when it is smaller, "lzhuf" always,
# "none" never.
# compression = "auto"

# A note kept in the installed file.
[entry.STUB]
file = "stub.txt"
# With compression = "none": every stored byte is XORed with this mask (0 to 255).
# compression = "none"
# xor = 90

# Content the screensaver reads from its own file: MOVIE, ZETT and KMDL are
# copied into the installed file's archive.
[entry.MOVIE]
file = "movie.txt"
# The offset of a configuration block within the file, recorded for the
# screensaver (-1: none).
# marker = -1

[entry.ZETT]
file = "zett.txt"

[entry.KMDL]
file = "kmdl.txt"

# The document after-install = "open-document" opens; not copied into the
# installed file.
[entry.LESMI]
file = "readme.txt"

# An entry that shares the stored bytes of another (a second record, no
# second copy).
# [entry.PREVIEWF]
# same-as = "MOVIE"

# At most 16 bytes held in the archive's directory itself.
# [entry.VERSION]
# inline = "1.0"
)",
                     fmt::arg("name", name), fmt::arg("file", ShellWord(std::string(name) + ".toml")),
                     fmt::arg("installer", ShellWord(std::string(name) + "-setup.exe")),
                     fmt::arg("quoted", quoted), fmt::arg("question", question), fmt::arg("finish", finish),
                     fmt::arg("failure", failure), fmt::arg("progress", progress),
                     fmt::arg("description", Quoted(std::string(name) + " Setup")));
}

std::vector<StarterFile> StarterFiles(std::string_view name, std::span<const uint8_t> saver) {
  std::vector<StarterFile> files;
  files.push_back({std::string(name) + ".toml", "the manifest; every key is there, the optional ones commented out",
                   Bytes(StarterManifest(name))});
  if (!saver.empty()) {
    files.push_back({"saver.scr", "entry SAVER: the example screensaver Aurora; put your screensaver here",
                     {saver.begin(), saver.end()}});
  } else {
    files.push_back(
        {"saver.scr", "entry SAVER: a note; put your screensaver program here",
         Bytes(fmt::format("This is a placeholder, not a program. Put the screensaver program of {0} here,\n"
                           "as saver.scr, or name your .scr file in [entry.SAVER] of {0}.toml.\n"
                           "(This lumaveil was built without its Windows programs, so it carries no\n"
                           "example screensaver to start from.)\n",
                           name))});
  }
  files.push_back({"stub.txt", "entry STUB: a note kept in the installed file",
                   Bytes(fmt::format("{} screensaver, installed by a Lumaveil installer.\n", name))});
  files.push_back({"movie.txt", "entry MOVIE: content for your screensaver (here a palette for Aurora)",
                   Bytes("# Entry MOVIE: content your screensaver reads from its own file. Replace it.\n"
                         "# The example screensaver Aurora reads its palette here: colours as RRGGBB\n"
                         "# for the sky, the horizon and one to six bands of light.\n"
                         "sky      05030f\n"
                         "horizon  2a1640\n"
                         "band     f0a040\n"
                         "band     d0508a\n"
                         "band     6a4cd8\n")});
  files.push_back({"zett.txt", "entry ZETT: content for your screensaver (here Aurora's default settings)",
                   Bytes("# Entry ZETT: content your screensaver reads from its own file. Replace it.\n"
                         "# The example screensaver Aurora reads its default settings here.\n"
                         "motion = calm\n"
                         "stars  = yes\n")});
  files.push_back({"kmdl.txt", "entry KMDL: content for your screensaver (here the credits Aurora shows)",
                   Bytes(fmt::format("{} screensaver.\r\nReplace kmdl.txt with your own content.", name))});
  files.push_back(
      {"readme.txt", "entry LESMI: the document an installer can open once installed",
       Bytes(fmt::format("{0} screensaver\n\n"
                         "{0} is now installed. Pick it on the Screen Saver page of Display Properties.\n"
                         "To remove it, use Add/Remove Programs.\n\n"
                         "(For the author: the installer opens this file once installed when the\n"
                         "manifest says after-install = \"open-document\". Replace this text with yours.)\n",
                         name))});
  return files;
}

int NewCommand(const std::string& name, const std::optional<fs::path>& directory, bool force,
               std::span<const uint8_t> saver) {
  const bool plain = std::none_of(name.begin(), name.end(), [](char c) { return uint8_t(c) < 0x20 || c == 0x7F; });
  std::string problem = SaverNameProblem(name);
  if (!problem.empty())
    throw ToolError(fmt::format("\"{}\": not a name the installer takes (saver-name): {}",
                                plain ? Shown(PathFromUtf8(name)) : Printable(name), problem));

  const fs::path folder = directory ? *directory : PathFromUtf8(name);
  std::error_code ec;
  auto status = fs::status(folder, ec);
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) throw ToolError(fmt::format("{}: is not a folder", Shown(folder)));
    bool empty = fs::is_empty(folder, ec);
    if (ec) throw ToolError(fmt::format("{}: cannot read the folder: {}", Shown(folder), ec.message()));
    if (!empty && !force)
      throw ToolError(fmt::format("{}: the folder is not empty; give --force to write into it", Shown(folder)));
  }

  const std::vector<StarterFile> files = StarterFiles(name, saver);
  std::vector<fs::path> names;
  for (const StarterFile& f : files) names.push_back(PathFromUtf8(f.name));
  WriteFileSet(folder, names, {}, force ? Existing::Replace : Existing::Keep, [&](size_t i, OutputFile& output) {
    output.Open();
    output.Write(files[i].content.data(), files[i].content.size());
  });

  size_t width = 0;
  for (const StarterFile& f : files) width = std::max(width, Shown(PathFromUtf8(f.name)).size());
  fmt::print("{}: a new installer for {}\n", Shown(folder), Shown(PathFromUtf8(name)));
  for (const StarterFile& f : files) fmt::print("  {:<{}}  {}\n", Shown(PathFromUtf8(f.name)), width, f.role);
  fmt::print("Build it in that folder with: lumaveil build {}\n", ShellWord(Shown(PathFromUtf8(files.front().name))));
  return 0;
}

}  // namespace lumaveil

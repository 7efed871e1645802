// lumaveil: builds screensaver installers from a manifest and lists,
// inspects, extracts, verifies, compresses and expands their archives.
#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>

#include "tool/builder.h"
#include "tool/commands.h"
#include "tool/embedded_files.h"
#include "tool/files.h"
#include "tool/new_folder.h"
#include "tool/os.h"

#ifndef LUMAVEIL_VERSION
// A build that does not define the version reports "unknown" for --version.
#define LUMAVEIL_VERSION "unknown"
#endif

// Generated at build time (cmake/source_revision.cmake).
const char* SourceRevision();

namespace {

// Stdout is flushed first, so output already printed appears before the error line; the value
// returned becomes the exit status 1.
int Fail(const std::string& what) {
  lumaveil::StopIfInterrupted();
  std::fflush(stdout);
  fmt::print(stderr, "lumaveil: {}\n", what);
  return 1;
}

// The command line, as the parser fills it.
struct CommandLine {
  CLI::App app{"Builds and inspects self-extracting screensaver installers.", "lumaveil"};
  // Each pointer tests true, through CLI11's bool conversion, only when its subcommand was given;
  // RunCommand tests them one by one.
  CLI::App *compress, *expand, *build, *list, *info, *extract, *verify, *create;
  lumaveil::fs::path in, out, file, name;
  std::optional<lumaveil::fs::path> output, stub, folder;
  std::string entry;
  // These fields are shared by subcommands: file by build, list, info, extract and verify; output
  // by build and extract; force by new and extract.
  bool json = false, all = false, force = false;

  CommandLine() {
    app.set_version_flag("--version", fmt::format("lumaveil {} (source revision {})", LUMAVEIL_VERSION,
                                                  SourceRevision()));
    // The command line takes at most one subcommand; with none, RunCommand prints the help and
    // returns 0.
    app.require_subcommand(0, 1);
    app.footer("Exit status: 0 on success, 1 on any failure.  See docs/cli.md.");

    create = app.add_subcommand("new", "Start a folder for a new installer: a manifest and files to replace.");
    // A path, so that the name arrives in the command line's encoding and
    // goes into the manifest as UTF-8.
    create->add_option("NAME", name, "the screensaver's name (saver-name; the manifest is NAME.toml)")->required();
    // The folder stays nullopt when it is not given, which tells NewCommand to use NAME.
    create->add_option("DIR", folder, "the folder to write (default: NAME); it must be empty or new");
    create->add_flag("--force", force, "write into a folder that is not empty, replacing files of the same names");

    compress = app.add_subcommand("compress", "Compress IN into an RC-block stream OUT (mask byte 0).");
    compress->add_option("IN", in, "file to compress")->required();
    compress->add_option("OUT", out, "stream to write")->required();

    expand = app.add_subcommand("expand", "Expand the RC-block stream IN into OUT.");
    expand->add_option("IN", in, "stream to expand")->required();
    expand->add_option("OUT", out, "file to write")->required();

    build = app.add_subcommand("build", "Build an installer from a manifest.");
    build->add_option("MANIFEST", file, "the TOML manifest")->required();
    // Optional paths stay nullopt when absent, so the builder can tell "not given" from any path.
    build->add_option("-o,--output", output,
                      "installer to write (default: <saver-name>-setup.exe beside the manifest)");
    build->add_option("--stub", stub, "installer program to put in front (default: the one built with lumaveil)");

    list = app.add_subcommand("list", "List the archive directory of an installer or installed file.");
    list->add_option("FILE", file, "installer or installed .scr")->required();
    list->add_flag("--json", json, "print JSON");

    info = app.add_subcommand("info", "Show the installer settings as the installer reads them.");
    info->add_option("FILE", file, "installer or installed .scr")->required();
    info->add_flag("--json", json, "print JSON");

    extract = app.add_subcommand("extract", "Extract an entry's content (or every entry with --all).");
    extract->add_option("FILE", file, "installer or installed .scr")->required();
    // ENTRY is optional at parse time, and RunCommand requires exactly one of ENTRY and --all.
    extract->add_option("ENTRY", entry, "entry name (letter case ignored)");
    extract->add_flag("--all", all, "extract every entry into the directory given with -o");
    extract->add_option("-o,--output", output, "file to write (with --all: the directory)");
    extract->add_flag("--force", force, "replace files that have an entry's name (without -o, or with --all)");

    verify = app.add_subcommand("verify", "Check every entry of an archive; status 1 on any problem.");
    verify->add_option("FILE", file, "installer or installed .scr")->required();
  }
};

// Runs the command the line names; throws what the command throws.
int RunCommand(const CommandLine& c) {
  if (*c.compress) return lumaveil::CompressCommand(c.in, c.out);
  if (*c.expand) return lumaveil::ExpandCommand(c.in, c.out);
  if (*c.create) {
    // The name reaches NewCommand as UTF-8 bytes, whatever encoding the command line used.
    std::u8string text = c.name.u8string();
    return lumaveil::NewCommand(std::string(text.begin(), text.end()), c.folder, c.force, EmbeddedSaver());
  }
  if (*c.build) {
    auto result = lumaveil::BuildInstaller({c.file, c.output, c.stub, EmbeddedStub(), 0});
    fmt::print("{}: {} bytes, {} entries\n", lumaveil::Shown(result.output), result.size, result.entries);
    return 0;
  }
  if (*c.list) return lumaveil::ListCommand(c.file, c.json);
  if (*c.info) return lumaveil::InfoCommand(c.file, c.json);
  if (*c.extract) {
    // This is true when both or neither are given: --all with an ENTRY compares true == true, and
    // neither compares false == false.
    if (c.all == !c.entry.empty()) return Fail("extract: give either ENTRY or --all (see lumaveil --help)");
    if (!c.all) return lumaveil::ExtractCommand(c.file, c.entry, c.output, c.force);
    // -o is optional for one entry, but with --all it names the directory and is required.
    if (!c.output) return Fail("extract --all: give the directory with -o DIR");
    return lumaveil::ExtractAllCommand(c.file, *c.output, c.force);
  }
  if (*c.verify) return lumaveil::VerifyCommand(c.file);
  // This is reached only when no subcommand was given.
  fmt::print("{}", c.app.help());
  return 0;
}

int Run(int argc, char** argv) {
  CommandLine c;
  try {
    c.app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    // CLI11 reports --help and --version by throwing Success; exit prints their text and returns
    // 0.
    return c.app.exit(e);  // --help, --version
  } catch (const CLI::ParseError& e) {
    // Any other parse error is printed with a pointer to the help and gives status 1.
    return Fail(std::string(e.what()) + " (see lumaveil --help)");
  }
  try {
    return RunCommand(c);
  } catch (const lumaveil::ToolError& e) {
    // A ToolError's message is printed as the whole report.
    return Fail(e.what());
  } catch (const std::bad_alloc&) {
    // This handler comes before the std::exception one, because bad_alloc derives from
    // std::exception and would otherwise be caught there.
    return Fail("out of memory");
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // PrepareProcess runs before the command line is parsed.
  lumaveil::PrepareProcess();
  return Run(argc, argv);
}

// The examples of docs/cli.md are the real output of the example Aurora: each
// "$ command" of an example block runs through the shell in a copy of the
// example's folder, in the order of the page, and what it prints must be the
// lines below it ("..." stands for any number of lines). Run with
// LUMAVEIL_UPDATE_DOCS=1 to write the real output into the page instead,
// keeping its "..." where the lines around them still have the same shape.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "support.h"

namespace tooltest {
namespace {

const fs::path Page = fs::path(LUMAVEIL_SOURCE_DIR) / "docs" / "cli.md";

// One "$ command" and the output the page shows for it.
struct Example {
  std::string command;
  size_t firstLine = 0;  // of the shown output, in the page
  std::vector<std::string> shown;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Trimmed(std::string line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

bool IsEllipsis(const std::string& line) {
  size_t start = line.find_first_not_of(' ');
  return start != std::string::npos && line.substr(start) == "...";
}

// The examples: the fenced blocks whose first line is a command.
std::vector<Example> ExamplesOf(const std::vector<std::string>& page) {
  std::vector<Example> examples;
  for (size_t i = 0; i < page.size(); ++i) {
    if (page[i].rfind("```", 0) != 0 || i + 1 >= page.size() || page[i + 1].rfind("$ ", 0) != 0) continue;
    for (++i; i < page.size() && page[i].rfind("```", 0) != 0; ++i) {
      if (page[i].rfind("$ ", 0) == 0)
        examples.push_back({page[i].substr(2), i + 1, {}});
      else
        examples.back().shown.push_back(page[i]);
    }
  }
  return examples;
}

// The shape of a line: any number for each number, one blank for each run
// of blanks (columns widen with their numbers).
std::string Shape(const std::string& line) {
  std::string shape;
  for (char c : Trimmed(line)) {
    char kind = c >= '0' && c <= '9' ? '#' : c;
    if ((kind == '#' || kind == ' ') && !shape.empty() && shape.back() == kind) continue;
    shape += kind;
  }
  return shape;
}

// Pairs each shown line with an actual one, "..." taking any number of
// actual lines; equal decides when two lines pair. Empty when they do not.
std::optional<std::vector<size_t>> Align(const std::vector<std::string>& shown, const std::vector<std::string>& actual,
                                         bool (*equal)(const std::string&, const std::string&)) {
  std::vector<size_t> pairs(shown.size(), 0);
  // failed[i][j]: shown lines from i cannot pair with actual lines from j.
  std::vector<std::vector<char>> failed(shown.size() + 1, std::vector<char>(actual.size() + 1, 0));
  auto match = [&](auto& self, size_t i, size_t j) -> bool {
    if (i == shown.size()) return j == actual.size();
    if (failed[i][j]) return false;
    bool ok = false;
    if (IsEllipsis(shown[i])) {
      for (size_t k = j; k <= actual.size() && !ok; ++k) ok = self(self, i + 1, k);
    } else if (j < actual.size() && equal(shown[i], actual[j])) {
      pairs[i] = j;
      ok = self(self, i + 1, j + 1);
    }
    if (!ok) failed[i][j] = 1;
    return ok;
  };
  if (!match(match, 0, 0)) return std::nullopt;
  return pairs;
}

bool SameLine(const std::string& a, const std::string& b) { return Trimmed(a) == Trimmed(b); }
bool SameShape(const std::string& a, const std::string& b) { return Shape(a) == Shape(b); }

// What the command prints, stdout and stderr together, run in dir with the
// lumaveil under test first on the path.
std::vector<std::string> RunCommand(const std::string& command, const fs::path& dir) {
  std::string path = fs::path(Program()).parent_path().string() + ":" + std::getenv("PATH");
  return Lines(RunShell("cd '" + dir.string() + "' && PATH='" + path + "' && {\n" + command + "\n} 2>&1"));
}

using DocsExamplesTest = ScratchTest;

TEST_F(DocsExamplesTest, CliPageShowsTheRealOutput) {
#ifndef LUMAVEIL_WIN32_DIR
  GTEST_SKIP() << "the example Aurora comes with the Windows programs";
#else
  const fs::path example = fs::path(LUMAVEIL_WIN32_DIR) / "examples" / "aurora";
  for (auto& e : fs::directory_iterator(example)) fs::copy(e.path(), dir / e.path().filename());
  std::vector<std::string> page = Lines(ReadText(Page));
  const std::vector<Example> examples = ExamplesOf(page);
  ASSERT_GE(examples.size(), 10u);
  const bool update = std::getenv("LUMAVEIL_UPDATE_DOCS") != nullptr;

  // Replacements of shown output, applied from the end so that line numbers hold.
  std::vector<std::pair<const Example*, std::vector<std::string>>> updates;
  for (const Example& e : examples) {
    std::vector<std::string> actual = RunCommand(e.command, dir);
    if (Align(e.shown, actual, SameLine)) continue;
    if (!update) {
      std::string text;
      for (auto& line : actual) text += line + "\n";
      ADD_FAILURE() << "docs/cli.md:" << e.firstLine << ": $ " << e.command << "\nprints:\n"
                    << text << "(LUMAVEIL_UPDATE_DOCS=1 writes the real output into the page)";
      continue;
    }
    std::vector<std::string> lines = actual;
    if (auto pairs = Align(e.shown, actual, SameShape)) {
      lines = e.shown;
      for (size_t i = 0; i < lines.size(); ++i)
        if (!IsEllipsis(lines[i])) lines[i] = actual[(*pairs)[i]];
    }
    updates.emplace_back(&e, lines);
  }
  if (updates.empty()) return;
  for (auto it = updates.rbegin(); it != updates.rend(); ++it) {
    auto at = page.begin() + long(it->first->firstLine);
    page.erase(at, at + long(it->first->shown.size()));
    page.insert(page.begin() + long(it->first->firstLine), it->second.begin(), it->second.end());
  }
  std::string text;
  for (auto& line : page) text += line + "\n";
  WriteText(Page, text);
  std::printf("docs/cli.md: %zu examples written anew\n", updates.size());
#endif
}

// The page's matching itself: "..." and the shapes that updating relies on.
TEST(DocsExamples, EllipsisTakesAnyNumberOfLines) {
  const std::vector<std::string> shown = {"a: 7 entries", "  ...", "z 1"};
  EXPECT_TRUE(Align(shown, {"a: 7 entries", "z 1"}, SameLine));
  EXPECT_TRUE(Align(shown, {"a: 7 entries", "b", "c", "z 1  "}, SameLine));
  EXPECT_FALSE(Align(shown, {"a: 9 entries", "z 1"}, SameLine));
  EXPECT_FALSE(Align(shown, {"a: 7 entries", "z 1", "more"}, SameLine));
  auto pairs = Align(shown, {"a: 9 entries", "b", "z 22"}, SameShape);
  ASSERT_TRUE(pairs);
  EXPECT_EQ(*pairs, (std::vector<size_t>{0, 0, 2}));
  EXPECT_FALSE(Align(shown, {"a: 9 items", "z 1"}, SameShape));
}

}  // namespace
}  // namespace tooltest

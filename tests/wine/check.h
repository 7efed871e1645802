// A few check macros for the Windows test programs: each failure prints its
// place; CASE("name") opens a named case for the rest of its scope, which
// prints "name: ok" or "name: FAILED" when the scope ends (a case inside
// another prints as "outer / inner"). The program ends with status 1 when
// any check failed, and its summary names the cases that failed.
#pragma once
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

inline int g_checksFailed = 0;
inline int g_checksRun = 0;
inline std::vector<std::string> g_openCases;    // the names of the cases open now, outermost first
inline std::vector<std::string> g_failedCases;  // as printed

class TestCase {
 public:
  explicit TestCase(std::string name) : failedBefore_(g_checksFailed) {
    g_openCases.push_back(g_openCases.empty() ? std::move(name) : g_openCases.back() + " / " + name);
  }
  ~TestCase() {
    const bool failed = g_checksFailed != failedBefore_;
    std::printf("%s: %s\n", g_openCases.back().c_str(), failed ? "FAILED" : "ok");
    std::fflush(stdout);
    if (failed) g_failedCases.push_back(g_openCases.back());
    g_openCases.pop_back();
  }
  TestCase(const TestCase&) = delete;
  TestCase& operator=(const TestCase&) = delete;

 private:
  int failedBefore_;
};

#define CHECK_JOIN_(a, b) a##b
#define CHECK_CASE_NAME_(line) CHECK_JOIN_(testCase_, line)
#define CASE(name) TestCase CHECK_CASE_NAME_(__LINE__)(name)

#define CHECK(cond)                                                          \
  do {                                                                       \
    ++g_checksRun;                                                           \
    if (!(cond)) {                                                           \
      ++g_checksFailed;                                                      \
      std::printf("%s:%d: CHECK failed: %s\n", __FILE__, __LINE__, #cond);   \
    }                                                                        \
  } while (0)

#define CHECK_EQ(a, b)                                                                           \
  do {                                                                                           \
    ++g_checksRun;                                                                               \
    long long va_ = (long long)(a), vb_ = (long long)(b);                                        \
    if (va_ != vb_) {                                                                            \
      ++g_checksFailed;                                                                          \
      std::printf("%s:%d: CHECK_EQ failed: %s = %lld, %s = %lld\n", __FILE__, __LINE__, #a, va_, \
                  #b, vb_);                                                                      \
    }                                                                                            \
  } while (0)

inline int CheckSummary(const char* program) {
  std::printf("%s: %d checks, %d failed\n", program, g_checksRun, g_checksFailed);
  for (const std::string& name : g_failedCases) std::printf("  failed case: %s\n", name.c_str());
  std::fflush(stdout);
  return g_checksFailed ? 1 : 0;
}

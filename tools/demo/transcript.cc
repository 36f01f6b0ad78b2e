/*
 * Formats each result as one line, prints it at once and keeps a copy of the failed ones, so that
 * summary() can repeat them after the run.
 */
#include "transcript.h"

#include <cstdio>

namespace mesk_demo {

namespace {

void printLine(const std::string& line) {
  std::printf("%s\n", line.c_str());
  // Text left in the buffer would be lost in a crash and would appear late when the output goes to
  // a file.
  std::fflush(stdout);
}

}  // namespace

void Transcript::section(const std::string& title) { printLine("\n== " + title); }

void Transcript::call(const std::string& call, const std::string& result, bool ok,
                      const std::string& expected) {
  ++mCalls;
  std::string line = call + " -> " + result;
  if (!ok) {
    if (!expected.empty()) line += "   [expected " + expected + "]";
    mFailures.push_back(line);
  }
  printLine((ok ? "  ok    " : "  FAIL  ") + line);
}

void Transcript::check(const std::string& what, const std::string& result, bool ok) {
  std::string line = what + ": " + result;
  if (!ok) mFailures.push_back(line);
  printLine((ok ? "  ok    " : "  FAIL  ") + line);
}

void Transcript::note(const std::string& text) { printLine("        " + text); }

// One failed check and no calls give "demo: 0 calls, 1 failed:" with the line below, so failures
// can outnumber calls.
std::string Transcript::summary() const {
  std::string text = "demo: " + std::to_string(mCalls) + " calls, ";
  if (mFailures.empty()) return text + "all ok";
  text += std::to_string(mFailures.size()) + " failed:";
  for (const std::string& failure : mFailures) text += "\n  " + failure;
  return text;
}

}  // namespace mesk_demo

/*
 * Writes a tool's lines to the standard streams or keeps them in memory, under a mutex in each
 * output object. reportFailure and printBlock use only the ToolOutput interface, so they work with
 * either kind.
 */
#include "tool_output.h"

#include <cstdio>

namespace mesk_tools {

namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace

void StdioOutput::out(const std::string& line) {
  std::lock_guard<std::mutex> lock(mMutex);
  // Text and newline go out in one fwrite, and the flush makes the line appear at once even on a
  // pipe, where stdout is buffered in full.
  std::string whole = line + "\n";
  std::fwrite(whole.data(), 1, whole.size(), stdout);
  std::fflush(stdout);
}

void StdioOutput::err(const std::string& line) {
  std::lock_guard<std::mutex> lock(mMutex);
  std::string whole = mProgram + ": " + line + "\n";
  std::fwrite(whole.data(), 1, whole.size(), stderr);
  std::fflush(stderr);
}

void CapturedOutput::out(const std::string& line) {
  std::lock_guard<std::mutex> lock(mMutex);
  mOut.push_back(line);
}

void CapturedOutput::err(const std::string& line) {
  std::lock_guard<std::mutex> lock(mMutex);
  mErr.push_back(line);
}

// Returns a copy, so the caller can read it while other threads add lines.
std::vector<std::string> CapturedOutput::outLines() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mOut;
}

std::vector<std::string> CapturedOutput::errLines() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mErr;
}

int reportFailure(ToolOutput& output, bool json, int exit, const std::string& message,
                  Json document) {
  if (json) {
    document.set("error", message);
    output.out(document.dump());
  } else {
    output.err(message);
  }
  return exit;
}

void printBlock(ToolOutput& output, const std::string& text) {
  // Takes off one newline only: "a\n\n" still prints an empty line after a.
  output.out(!text.empty() && text.back() == '\n' ? text.substr(0, text.size() - 1) : text);
}

// outLines locks and copies, so mMutex must not be held here: one thread cannot lock a std::mutex
// twice.
std::string CapturedOutput::outText() const { return joined(outLines()); }
std::string CapturedOutput::errText() const { return joined(errLines()); }

}  // namespace mesk_tools

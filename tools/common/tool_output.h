// Where a tool's lines go: standard output and standard error for the programs, strings for
// tests. Thread-safe: each line is written whole, so events from binder threads never
// interleave with each other or with the main thread's lines.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "json.h"

namespace mesk_tools {

class ToolOutput {
 public:
  virtual ~ToolOutput() = default;
  // One line (a newline is added).
  virtual void out(const std::string& line) = 0;
  virtual void err(const std::string& line) = 0;
};

// "PROGRAM: " before every error line.
class StdioOutput : public ToolOutput {
 public:
  explicit StdioOutput(std::string program) : mProgram(std::move(program)) {}
  void out(const std::string& line) override;
  void err(const std::string& line) override;

 private:
  const std::string mProgram;
  std::mutex mMutex;
};

class CapturedOutput : public ToolOutput {
 public:
  void out(const std::string& line) override;
  void err(const std::string& line) override;
  std::vector<std::string> outLines() const;
  std::vector<std::string> errLines() const;
  // Everything written to one stream, lines joined by newlines.
  std::string outText() const;
  std::string errText() const;

 private:
  mutable std::mutex mMutex;
  std::vector<std::string> mOut;
  std::vector<std::string> mErr;
};

// A block of text that ends in a newline (a usage text), as lines: out() adds the last newline.
void printBlock(ToolOutput& output, const std::string& text);

// One message for an error: on standard error, or as the "error" member of the JSON document
// that --json prints in place of text. Returns `exit`.
int reportFailure(ToolOutput& output, bool json, int exit, const std::string& message,
                  Json document = Json::object());

}  // namespace mesk_tools

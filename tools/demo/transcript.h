// The demo's transcript: one line per call on standard output, and the tally behind the final
// summary line. Used from one thread.
#pragma once

#include <string>
#include <vector>

namespace mesk_demo {

class Transcript {
 public:
  // A heading for the calls that follow.
  void section(const std::string& title);
  // One call: "<call> -> <result>"; a failed one also says what was expected.
  void call(const std::string& call, const std::string& result, bool ok,
            const std::string& expected = "");
  // A check that is not a call: counted among the failures when it fails, not among the calls.
  void check(const std::string& what, const std::string& result, bool ok);
  // A line that is not a call.
  void note(const std::string& text);

  int calls() const { return mCalls; }
  bool allOk() const { return mFailures.empty(); }
  // "demo: N calls, all ok", or the count and each failed call.
  std::string summary() const;

 private:
  int mCalls = 0;
  std::vector<std::string> mFailures;
};

}  // namespace mesk_demo

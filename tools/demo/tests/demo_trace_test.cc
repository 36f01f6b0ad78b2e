// mesk-demo --trace-file and --sequence: one trace-event file of all three processes, with the
// processes named and each call tied to its handling, and a diagram of the calls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "json.h"
#include "trace_merge.h"

namespace {

using mesk_tools::Json;

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DemoTraceTest, OneFileOfAllThreeProcessesAndADiagram) {
  // The process id keeps the files of test runs side by side apart in the shared temporary
  // directory.
  std::string base = testing::TempDir() + "demo_trace_test." + std::to_string(getpid());
  std::string trace = base + ".json";
  std::string svg = base + ".svg";
  // Both output streams go to one file, so a failed run can show the demo's own text in the
  // assertion message.
  std::string command = std::string(MESK_DEMO_PATH) + " --trace-file " + trace + " --sequence " +
                        svg + " >" + base + ".out 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << readText(base + ".out");

  std::vector<Json> events;
  std::string error;
  ASSERT_TRUE(mesk_tools::readTraceFile(trace, &events, &error)) << error;
  std::set<std::string> processes;
  std::set<std::string> handled;
  int starts = 0;
  int finishes = 0;
  for (const Json& event : events) {
    std::string phase = event.get("ph").asString();
    if (phase == "M" && event.get("name").asString() == "process_name") {
      processes.insert(event.get("args").get("name").asString());
    }
    // Complete events with direction "in" are the handling side, so a method counts only when some
    // process handled it, not when it was merely called.
    if (phase == "X" && event.get("args").get("direction").asString() == "in") {
      std::string name = event.get("name").asString();
      // Keeps what follows the last dot: "IMeskSupplicantStaIface.doStringCommand" gives
      // "doStringCommand". A name without a dot stays whole, because npos + 1 is 0.
      handled.insert(name.substr(name.rfind('.') + 1));
    }
    // "s" and "f" are the start and finish of a flow, the arrow from a call to its handling; each
    // comparison adds 1 or 0.
    starts += phase == "s";
    finishes += phase == "f";
  }
  EXPECT_TRUE(processes.count("client") && processes.count("supplicant") &&
              processes.count("service manager"));
  for (const char* method :
       {"doIntCommand", "doStringCommand", "getWifiGenerationStatus", "registerMeskCallback",
        "registerCommonCallback", "getMeskSignalPollResults", "setP2pAllowedWhenInfraStaDisabled",
        "registerMeskP2pIfaceCallback", "onPowerValueDetected", "onCommonEvents",
        "onP2pStateChanged", "getInterfaceVersion", "getInterfaceHash", "addService",
        "checkService"}) {
    EXPECT_TRUE(handled.count(method)) << method;
  }
  // Equal counts alone would also pass with 0 and 0, so a lower bound comes first.
  EXPECT_GT(starts, 40);
  EXPECT_EQ(starts, finishes);

  std::string diagram = readText(svg);
  EXPECT_EQ(diagram.rfind("<svg ", 0), 0u);
  // The surrounding '>' and "</text>" make each label match as a whole, not as part of a longer
  // one.
  for (const char* part : {">client</text>", ">supplicant</text>", ">service manager</text>",
                           ">IMeskSupplicantStaIface.doStringCommand</text>",
                           ">IMeskSupplicantP2pIfaceCallback.onP2pStateChanged [one-way]</text>"}) {
    EXPECT_NE(diagram.find(part), std::string::npos) << part;
  }
  // Reached after a failed EXPECT but not after a failed ASSERT, which leaves the files behind.
  for (const std::string& file : {trace, svg, base + ".out"}) std::remove(file.c_str());
}

}  // namespace

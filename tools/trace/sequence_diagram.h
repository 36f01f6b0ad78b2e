// A sequence diagram of traced calls, as SVG: one lifeline per process, an arrow per call
// labelled with its method (one-way calls dashed), the reply back for two-way ones, and calls
// whose other end was not traced drawn from or to the diagram's edge.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "json.h"

namespace mesk_tools {

struct Lifeline {
  pid_t pid;
  std::string name;
};

// `events` as mergeTraces gives them; `lifelines` left to right (processes not among them get
// lifelines of their own, after them, named from the trace's process_name events).
std::string sequenceDiagramSvg(const std::vector<Json>& events, std::vector<Lifeline> lifelines,
                               const std::string& title);

}  // namespace mesk_tools

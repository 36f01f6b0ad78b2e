/*
 * Turns trace events into one SVG string. The calls are paired by matchCalls, the lifeline list is
 * completed, and a Drawing then takes the calls and replies in time order. Each step moves the
 * current height down and appends to the body, so the order of steps is the order on the page. The
 * svg method must come last, when the number of lanes and the height are final. The paired calls
 * point into the caller's events, which must stay unchanged meanwhile.
 */
#include "sequence_diagram.h"

#include <algorithm>
#include <map>

#include "trace_merge.h"

namespace mesk_tools {

namespace {

constexpr int kLaneWidth = 300;
constexpr int kMargin = 70;
constexpr int kHeaderHeight = 90;
constexpr int kCallStep = 26;
constexpr int kReplyStep = 18;

// For text placed between tags: labels, lifeline names and the title. It works byte by byte, which
// leaves UTF-8 intact, since the bytes of a longer character never equal one of these four.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// "vendor.mesk.hardware.wifi.supplicant.IMeskSupplicantStaIface.doStringCommand" ->
// "IMeskSupplicantStaIface.doStringCommand": the interface's own name and the method.
std::string shortName(const std::string& name) {
  size_t method = name.rfind('.');
  // Position 0 is refused because method - 1 would wrap around and the second search would start
  // from the end. A name with a single dot, such as "I.m2", is returned whole below.
  if (method == std::string::npos || method == 0) return name;
  size_t interface = name.rfind('.', method - 1);
  return interface == std::string::npos ? name : name.substr(interface + 1);
}

class Drawing {
 public:
  explicit Drawing(std::vector<Lifeline> lifelines) : mLifelines(std::move(lifelines)) {}

  // Gives the process's column, adding one at the right if it has none. That happens for a sender
  // known only by the peerPid of a handling, as sequenceDiagramSvg adds only processes with events
  // of their own.
  int lane(pid_t pid) {
    for (size_t i = 0; i < mLifelines.size(); ++i) {
      if (mLifelines[i].pid == pid) return static_cast<int>(i);
    }
    mLifelines.push_back({pid, "pid " + std::to_string(pid)});
    return static_cast<int>(mLifelines.size() - 1);
  }
  // The middle of a lane: lane 0 is at 70 + 150 = 220, lane 1 at 520.
  static int x(int lane) { return kMargin + lane * kLaneWidth + kLaneWidth / 2; }

  void arrow(int from, int to, int y, const std::string& label, const char* style,
             const char* colour, const char* marker) {
    mBody += "<line x1=\"" + std::to_string(from) + "\" y1=\"" + std::to_string(y) + "\" x2=\"" +
             std::to_string(to) + "\" y2=\"" + std::to_string(y) + "\" stroke=\"" + colour +
             "\" stroke-width=\"1.4\" " + style + " marker-end=\"url(#" + std::string(marker) +
             ")\"/>\n";
    // The label starts 8 to the right of the arrow's left end, whichever way it points: between
    // 220 and 520 it starts at 228 for a call and for its reply.
    int textX = from < to ? from + 8 : to + 8;
    mBody += "<text x=\"" + std::to_string(textX) + "\" y=\"" + std::to_string(y - 4) +
             "\" fill=\"" + colour + "\">" + escaped(label) + "</text>\n";
  }

  // A call's arrow at the time it was made, and its reply's at the time it returned, so that
  // what the handling did in between (callbacks, nested calls) comes between the two.
  struct Step {
    double time;
    // Points into the vector given to steps(), which must outlive the result.
    const TracedCall* call;
    bool reply;
  };

  static std::vector<Step> steps(const std::vector<TracedCall>& calls) {
    std::vector<Step> ordered;
    for (const TracedCall& call : calls) {
      // A call has at least one end; with both missing this would dereference null. The handling
      // is preferred for name and flags, the caller's side for the times.
      const Json& any = call.in != nullptr ? *call.in : *call.out;
      const Json& caller = call.out != nullptr ? *call.out : any;
      double start = caller.get("ts").asNumber();
      ordered.push_back({start, &call, false});
      bool oneway = any.get("args").get("flags").asString().find("oneway") != std::string::npos;
      // A reply needs a two-way call with a traced handling. A call made at 100 that took 50 gives
      // steps at 100 and 150, so a callback sent at 115 is drawn between them.
      if (!oneway && call.in != nullptr) {
        ordered.push_back({start + caller.get("dur").asNumber(), &call, true});
      }
    }
    // Stable, so that a call of zero duration still comes before its own reply.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Step& a, const Step& b) { return a.time < b.time; });
    return ordered;
  }

  void step(const Step& step) {
    const TracedCall& call = *step.call;
    const Json& any = call.in != nullptr ? *call.in : *call.out;
    std::string label = shortName(any.get("name").asString());
    bool oneway = any.get("args").get("flags").asString().find("oneway") != std::string::npos;
    if (oneway) label += " [one-way]";
    // Without the caller's event, the sender is taken from the handling's peerPid, where 0 means
    // it is not known.
    pid_t senderPid =
        static_cast<pid_t>(call.out != nullptr ? call.out->get("pid").asInt()
                                               : any.get("args").get("peerPid").asInt());
    bool senderKnown = call.out != nullptr || senderPid != 0;
    // An unknown sender's arrow starts in the left margin, at 35, and takes no lane.
    int fromX = senderKnown ? x(lane(senderPid)) : kMargin / 2;
    // Without a handling the arrow stops halfway to the next lane, for example from 220 to 370.
    int toX = call.in != nullptr ? x(lane(static_cast<pid_t>(call.in->get("pid").asInt())))
                                 : fromX + kLaneWidth / 2;
    std::string status = any.get("args").get("status").asString();
    if (step.reply) {
      mY += kReplyStep;
      // Runs from the handler back to the sender, and is labelled only when the status is
      // something other than OK.
      arrow(toX, fromX, mY, status == "OK" ? "" : status, "stroke-dasharray=\"1,3\"", "#555",
            "reply");
      return;
    }
    // An unhandled call gets no reply arrow, so its status goes into the label, as in "I.m7 (OK)",
    // and the arrow is red.
    if (call.in == nullptr) label += " (" + status + ")";
    mY += kCallStep;
    arrow(fromX, toX, mY, label, oneway ? "stroke-dasharray=\"6,4\"" : "",
          call.in == nullptr ? "#b00" : "#000", "call");
  }

  std::string svg(const std::string& title) {
    // Two lifelines give 140 + 600 = 740. Lanes added while stepping count too, so this cannot be
    // computed earlier.
    int width = kMargin * 2 + static_cast<int>(mLifelines.size()) * kLaneWidth;
    int height = mY + 40;
    // The marker ids defined here are the names that step() passes to arrow(); change them
    // together.
    std::string out =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
        "\" height=\"" + std::to_string(height) +
        "\" font-family=\"monospace\" font-size=\"11\">\n"
        "<defs>"
        "<marker id=\"call\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" markerWidth=\"8\" "
        "markerHeight=\"8\" orient=\"auto\"><path d=\"M0,0 L10,5 L0,10 z\"/></marker>"
        "<marker id=\"reply\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" markerWidth=\"8\" "
        "markerHeight=\"8\" orient=\"auto\"><path d=\"M0,0 L10,5 L0,10\" fill=\"none\" "
        "stroke=\"#555\"/></marker>"
        "</defs>\n"
        "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        "<text x=\"" +
        std::to_string(kMargin) + "\" y=\"24\" font-size=\"14\">" + escaped(title) + "</text>\n";
    for (size_t i = 0; i < mLifelines.size(); ++i) {
      int center = x(static_cast<int>(i));
      out += "<rect x=\"" + std::to_string(center - 110) +
             "\" y=\"40\" width=\"220\" "
             "height=\"30\" rx=\"4\" fill=\"#eef\" stroke=\"#335\"/>\n";
      out += "<text x=\"" + std::to_string(center) + "\" y=\"60\" text-anchor=\"middle\">" +
             escaped(mLifelines[i].name) + "</text>\n";
      out += "<line x1=\"" + std::to_string(center) + "\" y1=\"70\" x2=\"" +
             std::to_string(center) + "\" y2=\"" + std::to_string(height - 10) +
             "\" stroke=\"#99a\" stroke-dasharray=\"4,4\"/>\n";
    }
    // SVG paints in document order, so the body comes after the lifelines and its arrows lie on
    // top.
    return out + mBody + "</svg>\n";
  }

 private:
  std::vector<Lifeline> mLifelines;
  std::string mBody;
  // Height of the last arrow drawn; each step adds its distance before drawing.
  int mY = kHeaderHeight;
};

}  // namespace

std::string sequenceDiagramSvg(const std::vector<Json>& events, std::vector<Lifeline> lifelines,
                               const std::string& title) {
  std::map<pid_t, std::string> traceNames;
  for (const Json& event : events) {
    if (event.get("ph").asString() == "M" && event.get("name").asString() == "process_name") {
      traceNames[static_cast<pid_t>(event.get("pid").asInt())] =
          event.get("args").get("name").asString();
    }
  }
  std::vector<TracedCall> calls = matchCalls(events);
  // Lifelines not named by the caller come in the order their processes first appear.
  for (const TracedCall& call : calls) {
    // The caller is looked at before the handler, so a new caller gets the lane to the left of its
    // new handler.
    for (const Json* event : {call.out, call.in}) {
      if (event == nullptr) continue;
      pid_t pid = static_cast<pid_t>(event->get("pid").asInt());
      bool known = std::any_of(lifelines.begin(), lifelines.end(),
                               [&](const Lifeline& line) { return line.pid == pid; });
      if (!known) {
        auto named = traceNames.find(pid);
        lifelines.push_back(
            {pid, named != traceNames.end() ? named->second : "pid " + std::to_string(pid)});
      }
    }
  }
  Drawing drawing(std::move(lifelines));
  for (const Drawing::Step& step : Drawing::steps(calls)) drawing.step(step);
  return drawing.svg(title);
}

}  // namespace mesk_tools

/*
 * Collects one row per attack and prints them as a Markdown table, followed by a line with the
 * totals. Text that came back from a service goes into the cells, so it is escaped first to keep
 * each attack on one line and in its columns.
 */
#include "report.h"

namespace hostile {

namespace {

// A table cell: no line breaks, and no '|' that would end it early.
std::string cell(const std::string& text) {
  // Line breaks become spaces, and a|b becomes a\|b, which Markdown shows as a plain bar.
  std::string out;
  for (char c : text) {
    if (c == '|') {
      out += "\\|";
    } else if (c == '\n' || c == '\r') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

void Report::print(std::FILE* out) const {
  std::fprintf(out, "| # | target | attack | sent | expected | came back | after | verdict |\n");
  std::fprintf(out, "|---|---|---|---|---|---|---|---|\n");
  int number = 0;
  for (const Row& row : mRows) {
    std::fprintf(out, "| %d | %s | %s | %s | %s | %s | %s | %s |\n", ++number,
                 cell(row.target).c_str(), cell(row.attack).c_str(), cell(row.sent).c_str(),
                 cell(row.expected).c_str(), cell(row.cameBack).c_str(), cell(row.after).c_str(),
                 row.passed ? "ok" : "FAIL");
  }
  std::fprintf(out, "hostile peer: %zu attacks, %zu failed\n", mRows.size(), failures());
}

size_t Report::failures() const {
  size_t count = 0;
  for (const Row& row : mRows) count += row.passed ? 0 : 1;
  return count;
}

}  // namespace hostile

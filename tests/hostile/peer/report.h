// The table of attacks and what came back, as Markdown rows, one line per attack. Not
// thread-safe.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace hostile {

struct Row {
  std::string target;
  std::string attack;
  std::string sent;
  std::string expected;
  std::string cameBack;
  std::string after;  // the health check's result
  bool passed = false;
};

class Report {
 public:
  void add(Row row) { mRows.push_back(std::move(row)); }
  // The header, every row and a summary line.
  void print(std::FILE* out) const;
  size_t failures() const;

 private:
  std::vector<Row> mRows;
};

}  // namespace hostile

/*
 * Turns manifest text into a sorted set of service names and answers prefix queries on it.
 */
#include "servicemanager/manifest.h"

#include <sstream>

#include "servicemanager/service_name.h"

namespace binder::internal {

namespace {

std::string trimmed(const std::string& line) {
  // Without a '#', find() gives npos and the whole line is kept; "  a.IFoo/x # note" ends up as
  // "a.IFoo/x".
  std::string text = line.substr(0, line.find('#'));
  const char* spaces = " \t\r";
  size_t first = text.find_first_not_of(spaces);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

}  // namespace

bool Manifest::parse(const std::string& text, const std::string& origin, Manifest* manifest,
                     std::string* error) {
  // Filled apart from *manifest, which stays unchanged when a line is refused.
  Manifest parsed;
  parsed.mOrigin = origin;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    std::string name = trimmed(line);
    if (name.empty()) continue;
    if (const char* problem = serviceNameProblem(name)) {
      *error = origin + ":" + std::to_string(number) + ": \"" + name +
               "\" is not a service name: " + problem;
      return false;
    }
    parsed.mNames.insert(std::move(name));
  }
  *manifest = std::move(parsed);
  return true;
}

std::vector<std::string> Manifest::instancesOf(const std::string& interface) const {
  std::vector<std::string> instances;
  // The '/' keeps a.IFooBar/z out of the answer for a.IFoo. Sorted order puts the matches side by
  // side, so the first name without the prefix ends the loop.
  const std::string prefix = interface + "/";
  for (auto it = mNames.lower_bound(prefix); it != mNames.end(); ++it) {
    if (it->compare(0, prefix.size(), prefix) != 0) break;
    instances.push_back(it->substr(prefix.size()));
  }
  return instances;
}

}  // namespace binder::internal

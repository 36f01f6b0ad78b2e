// The declared instances a registry knows from a manifest: one full instance
// name ("<descriptor>/<instance>") a line; '#' starts a comment; blank lines
// and surrounding spaces are ignored. A registry without a manifest declares
// nothing. Immutable once parsed; any thread may read it.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace binder::internal {

class Manifest {
 public:
  // Parses `text`; `origin` names it in messages (a file's path). False, with
  // the line at fault in *error, when a line is not a valid service name.
  static bool parse(const std::string& text, const std::string& origin, Manifest* manifest,
                    std::string* error);

  const std::string& origin() const { return mOrigin; }
  bool declares(const std::string& name) const { return mNames.count(name) != 0; }
  // The instance parts (after the first '/') of the names declared for
  // `interface`, in byte order.
  std::vector<std::string> instancesOf(const std::string& interface) const;

 private:
  std::string mOrigin;
  std::set<std::string> mNames;
};

}  // namespace binder::internal

/*
 * Parses the daemon's arguments from left to right into the caller's options, taking a value
 * either after '=' or from the next argument. Parsing stops at the first error or at the help
 * option, and what was stored before that stays in the options.
 */
#include "daemon_options.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace servicemanager {

namespace {

bool parseCount(const std::string& text, uint32_t* count) {
  // strtoull would skip leading blanks and accept a sign, turning "-1" into a huge number, so the
  // first character must be a digit.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  // strtoull reports overflow through errno but does not clear it, so an older error would look
  // like one.
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value == 0 || value > std::numeric_limits<uint32_t>::max()) {
    return false;
  }
  *count = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

bool parseDaemonOptions(int argc, const char* const* argv, DaemonOptions* options,
                        std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options->help = true;
      return true;
    }
    std::string value;
    bool inlineValue = false;
    // Splits at the first '=', so "--manifest=a=b" gives the value "a=b".
    if (size_t equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg.resize(equals);
      inlineValue = true;
    }
    if (arg != "--manifest" && arg != "--max-names-per-uid") {
      *error = "unknown argument '" + std::string(argv[i]) + "'";
      return false;
    }
    if (!inlineValue) {
      if (i + 1 >= argc) {
        *error = arg + (arg == "--manifest" ? " needs a file" : " needs a number");
        return false;
      }
      value = argv[++i];
    }
    if (arg == "--manifest") {
      if (value.empty()) {
        *error = "--manifest needs a file";
        return false;
      }
      options->manifestPath = value;
    } else if (!parseCount(value, &options->maxNamesPerUid)) {
      *error = "--max-names-per-uid needs a number from 1 to 4294967295, not '" + value + "'";
      return false;
    }
  }
  return true;
}

}  // namespace servicemanager

// The names one run of the test service publishes its binders under. Every run gets its own
// suffix, so that a client never finds the binder of an earlier, killed run still registered.
#pragma once

#include <string>

namespace mesk_e2e {

struct ServiceNames {
  std::string sta;         // the station service
  std::string p2p;         // the peer-to-peer service
  std::string staUnknown;  // a binder of the station descriptor that knows no transaction
  std::string p2pUnknown;  // the same for the peer-to-peer descriptor

  static ServiceNames withSuffix(const std::string& suffix) {
    return {"mesk.sta/" + suffix, "mesk.p2p/" + suffix, "mesk.sta.unknown/" + suffix,
            "mesk.p2p.unknown/" + suffix};
  }
};

}  // namespace mesk_e2e

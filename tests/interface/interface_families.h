// The five interfaces as type lists, so that what holds for every interface is tested once for
// all of them.
#pragma once

#include <android/binder_ibinder.h>
#include <gtest/gtest.h>

#include "test_implementations.h"

namespace mesk_test {

// Bundles the types and the method count that belong to one interface, so that a typed test
// written once can reach them all through its type parameter. AllFamilies feeds the bundles to the
// test suites and FamilyName labels each run. The other implementation serves the tests that need
// a binder of the wrong interface.
template <typename I, typename Bp, typename D, typename Impl, typename OtherImpl,
          transaction_code_t kMethods>
struct Family {
  using Interface = I;
  using Proxy = Bp;
  using Default = D;
  using Implementation = Impl;
  // An implementation of another of the five interfaces.
  using Other = OtherImpl;
  // Method codes run from 1 to this count, so it has to grow with the interface: the dispatcher
  // tests expect the count plus 1 to be refused.
  static constexpr transaction_code_t kMethodCount = kMethods;
};

using CommonCallbackFamily =
    Family<supplicant::ICommonSupplicantStaIfaceCallback,
           supplicant::BpCommonSupplicantStaIfaceCallback,
           supplicant::ICommonSupplicantStaIfaceCallbackDefault, CommonCallback, StaCallback, 1>;
using P2pIfaceFamily =
    Family<supplicant::IMeskSupplicantP2pIface, supplicant::BpMeskSupplicantP2pIface,
           supplicant::IMeskSupplicantP2pIfaceDefault, P2pIface, P2pCallback, 1>;
using P2pCallbackFamily =
    Family<supplicant::IMeskSupplicantP2pIfaceCallback,
           supplicant::BpMeskSupplicantP2pIfaceCallback,
           supplicant::IMeskSupplicantP2pIfaceCallbackDefault, P2pCallback, P2pIface, 1>;
using StaIfaceFamily =
    Family<supplicant::IMeskSupplicantStaIface, supplicant::BpMeskSupplicantStaIface,
           supplicant::IMeskSupplicantStaIfaceDefault, StaIface, StaCallback, 7>;
using StaCallbackFamily =
    Family<supplicant::IMeskSupplicantStaIfaceCallback,
           supplicant::BpMeskSupplicantStaIfaceCallback,
           supplicant::IMeskSupplicantStaIfaceCallbackDefault, StaCallback, CommonCallback, 1>;

using AllFamilies = ::testing::Types<CommonCallbackFamily, P2pIfaceFamily, P2pCallbackFamily,
                                     StaIfaceFamily, StaCallbackFamily>;

// Names the typed tests after their interface.
struct FamilyName {
  template <typename F>
  static std::string GetName(int /*index*/) {
    // Test names cannot contain dots, so only the part after the last one is kept: "a.b.IFoo"
    // becomes "IFoo".
    std::string descriptor = F::Interface::descriptor;
    return descriptor.substr(descriptor.rfind('.') + 1);
  }
};

}  // namespace mesk_test

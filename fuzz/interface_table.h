// The package's five interfaces as the harnesses see them: for each, its classes and its methods
// (code, call kind, argument and result types), so that one harness body serves all five and a
// method added to an interface is fuzzed once it is listed here.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "binder_calls.h"
#include "fuzz_implementations.h"

namespace mesk_fuzz {

// The primary template is only declared, so a pointer to anything but a non-const member function
// returning `ndk::ScopedAStatus` fails to compile.
template <typename Member>
struct MemberTraits;

// A method's parameters are its arguments, then a pointer to its result if it has one.
template <typename I, typename... Params>
struct MemberTraits<ndk::ScopedAStatus (I::*)(Params...)> {
  using Interface = I;
  using ParamList = std::tuple<Params...>;
  static constexpr size_t kParams = sizeof...(Params);
  // A raw pointer in last place is the sole sign of a result, so an input of that kind must not
  // come last; a `std::shared_ptr` there still counts as an argument. The appended `void*` gives
  // element 0 something to name when there are no parameters, and `kParams > 0` keeps it from
  // counting as a result.
  static constexpr bool kHasResult =
      kParams > 0 &&
      std::is_pointer_v<
          std::tuple_element_t<(kParams > 0 ? kParams - 1 : 0), std::tuple<Params..., void*>>>;

  // Used only inside `decltype`, so it needs no body. Decay turns `const std::string&` into a
  // plain value that a harness can default-construct and fill: `doStringCommand` has 3 parameters,
  // the last its result, which leaves `std::tuple<std::string, std::string>`.
  template <size_t... Index>
  static auto argumentsOf(std::index_sequence<Index...>)
      -> std::tuple<std::decay_t<std::tuple_element_t<Index, ParamList>>...>;
  using Arguments =
      decltype(argumentsOf(std::make_index_sequence<kParams - (kHasResult ? 1 : 0)>()));

  template <bool kResult, typename = void>
  struct ResultOf {
    using type = void;
  };
  // `Unused` keeps this specialization partial, so its body is instantiated only for a method with
  // a result; with no parameters, `kParams - 1` would wrap around.
  template <typename Unused>
  struct ResultOf<true, Unused> {
    using type = std::remove_pointer_t<std::tuple_element_t<kParams - 1, ParamList>>;
  };
  using Result = typename ResultOf<kHasResult>::type;
};

inline constexpr binder_flags_t kTwoWayFlags = FLAG_PRIVATE_VENDOR;
inline constexpr binder_flags_t kOneWayFlags = FLAG_PRIVATE_VENDOR | FLAG_ONEWAY;
inline constexpr transaction_code_t kGetInterfaceVersion = mesk_tools::kGetInterfaceVersionCode;
inline constexpr transaction_code_t kGetInterfaceHash = mesk_tools::kGetInterfaceHashCode;

// An empty type that carries a method in its template arguments, so a visitor can take it by value
// and recover it with `decltype`. The code and the one-way mark are given by hand and must match
// the interface, as neither is derived from the pointer.
template <auto kMember, transaction_code_t kCodeValue, bool kOneWayValue = false>
struct Method {
  using Traits = MemberTraits<decltype(kMember)>;
  using Interface = typename Traits::Interface;
  using Arguments = typename Traits::Arguments;
  using Result = typename Traits::Result;
  static constexpr auto kPointer = kMember;
  static constexpr transaction_code_t kCode = kCodeValue;
  static constexpr bool kOneWay = kOneWayValue;
  static constexpr binder_flags_t kFlags = kOneWay ? kOneWayFlags : kTwoWayFlags;
};

// Kept apart from `Methods`; a harness joins the two with `std::tuple_cat`, which gives 7 + 2 = 9
// methods for the station interface.
template <typename Interface>
using MetaMethods = std::tuple<Method<&Interface::getInterfaceVersion, kGetInterfaceVersion>,
                               Method<&Interface::getInterfaceHash, kGetInterfaceHash>>;

// Left undefined, so using an interface that has no entry fails to compile. Each entry must supply
// the same five names.
template <typename Interface>
struct InterfaceTable;

// Order matters as well as codes: positions count from 0 and codes from 1, and the memory device
// fuzzer takes element 1 to be `doStringCommand`.
template <>
struct InterfaceTable<supplicant::IMeskSupplicantStaIface> {
  using I = supplicant::IMeskSupplicantStaIface;
  using Proxy = supplicant::BpMeskSupplicantStaIface;
  using Default = supplicant::IMeskSupplicantStaIfaceDefault;
  using Implementation = FuzzStaIface;
  using Methods =
      std::tuple<Method<&I::doIntCommand, 1>, Method<&I::doStringCommand, 2>,
                 Method<&I::getWifiGenerationStatus, 3>, Method<&I::registerMeskCallback, 4>,
                 Method<&I::registerCommonCallback, 5>, Method<&I::getMeskSignalPollResults, 6>,
                 Method<&I::setP2pAllowedWhenInfraStaDisabled, 7, true>>;
};

template <>
struct InterfaceTable<supplicant::IMeskSupplicantStaIfaceCallback> {
  using I = supplicant::IMeskSupplicantStaIfaceCallback;
  using Proxy = supplicant::BpMeskSupplicantStaIfaceCallback;
  using Default = supplicant::IMeskSupplicantStaIfaceCallbackDefault;
  using Implementation = FuzzStaCallback;
  using Methods = std::tuple<Method<&I::onPowerValueDetected, 1, true>>;
};

template <>
struct InterfaceTable<supplicant::ICommonSupplicantStaIfaceCallback> {
  using I = supplicant::ICommonSupplicantStaIfaceCallback;
  using Proxy = supplicant::BpCommonSupplicantStaIfaceCallback;
  using Default = supplicant::ICommonSupplicantStaIfaceCallbackDefault;
  using Implementation = FuzzCommonCallback;
  using Methods = std::tuple<Method<&I::onCommonEvents, 1, true>>;
};

// The registration is one-way, so the call can return before the service holds the callback;
// cleanup has to wait for it to be served.
template <>
struct InterfaceTable<supplicant::IMeskSupplicantP2pIface> {
  using I = supplicant::IMeskSupplicantP2pIface;
  using Proxy = supplicant::BpMeskSupplicantP2pIface;
  using Default = supplicant::IMeskSupplicantP2pIfaceDefault;
  using Implementation = FuzzP2pIface;
  using Methods = std::tuple<Method<&I::registerMeskP2pIfaceCallback, 1, true>>;
};

template <>
struct InterfaceTable<supplicant::IMeskSupplicantP2pIfaceCallback> {
  using I = supplicant::IMeskSupplicantP2pIfaceCallback;
  using Proxy = supplicant::BpMeskSupplicantP2pIfaceCallback;
  using Default = supplicant::IMeskSupplicantP2pIfaceCallbackDefault;
  using Implementation = FuzzP2pCallback;
  using Methods = std::tuple<Method<&I::onP2pStateChanged, 1, true>>;
};

// Calls `visit(M{})` for the method at `index` of the tuple of methods.
template <typename Methods, typename Visit, size_t... Index>
void visitMethodAt(size_t index, Visit&& visit, std::index_sequence<Index...>) {
  ((index == Index ? (visit(std::tuple_element_t<Index, Methods>{}), 0) : 0), ...);
}

// An index past the end visits nothing, without an error, so callers draw it below the tuple's
// size. `visit` must compile for every method in the tuple, though only the one at `index` runs.
template <typename Methods, typename Visit>
void visitMethodAt(size_t index, Visit&& visit) {
  visitMethodAt<Methods>(index, std::forward<Visit>(visit),
                         std::make_index_sequence<std::tuple_size_v<Methods>>());
}

}  // namespace mesk_fuzz

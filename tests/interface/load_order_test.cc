// The binder classes the library defines when it is loaded: their order, descriptors, hooks and
// method-name tables, and the hashes built with them.
#include <aidl/vendor/mesk/hardware/wifi/supplicant/ICommonSupplicantStaIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIface.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantP2pIfaceCallback.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIface.h>
#include <aidl/vendor/mesk/hardware/wifi/supplicant/IMeskSupplicantStaIfaceCallback.h>
#include <binder_testing.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace supplicant = aidl::vendor::mesk::hardware::wifi::supplicant;

// Compares the platform's record of defined binder classes with a fixed table, entry by entry. The
// position in the table matters as much as its content, because class number i in the record must
// be entry i here. The tests only read what was set up before they started, so they need no order
// among themselves.
struct ExpectedClass {
  const char* descriptor;
  std::vector<std::string> names;
  // Held as a pointer, so building the table does not read the string; its value is looked at only
  // when a test runs.
  const std::string* hash;
};

// In the order the library defines them, before anything of the test runs.
const ExpectedClass kExpected[] = {
    {"vendor.mesk.hardware.wifi.supplicant.ICommonSupplicantStaIfaceCallback",
     {"onCommonEvents"},
     &supplicant::ICommonSupplicantStaIfaceCallback::hash},
    {"vendor.mesk.hardware.wifi.supplicant.IMeskSupplicantP2pIface",
     {"registerMeskP2pIfaceCallback"},
     &supplicant::IMeskSupplicantP2pIface::hash},
    {"vendor.mesk.hardware.wifi.supplicant.IMeskSupplicantP2pIfaceCallback",
     {"onP2pStateChanged"},
     &supplicant::IMeskSupplicantP2pIfaceCallback::hash},
    {"vendor.mesk.hardware.wifi.supplicant.IMeskSupplicantStaIface",
     {"doIntCommand", "doStringCommand", "getWifiGenerationStatus", "registerMeskCallback",
      "registerCommonCallback", "getMeskSignalPollResults", "setP2pAllowedWhenInfraStaDisabled"},
     &supplicant::IMeskSupplicantStaIface::hash},
    {"vendor.mesk.hardware.wifi.supplicant.IMeskSupplicantStaIfaceCallback",
     {"onPowerValueDetected"},
     &supplicant::IMeskSupplicantStaIfaceCallback::hash},
};

TEST(LoadOrderTest, DefinesTheFiveClassesFirstInThePackageOrder) {
  // More classes may be defined after these, so only a minimum is asked for. The assertion also
  // keeps the lookups by index below within the record.
  ASSERT_GE(AIBinder_Class_definedCountForTesting(), std::size(kExpected));
  for (size_t i = 0; i < std::size(kExpected); ++i) {
    SCOPED_TRACE(kExpected[i].descriptor);
    const AIBinder_ClassInfoForTesting info =
        AIBinder_Class_infoForTesting(AIBinder_Class_definedAtForTesting(i));
    ASSERT_NE(info.descriptor, nullptr);
    EXPECT_STREQ(info.descriptor, kExpected[i].descriptor);
    EXPECT_NE(info.onCreate, nullptr);
    EXPECT_NE(info.onDestroy, nullptr);
    EXPECT_NE(info.onTransact, nullptr);
    EXPECT_NE(info.onDump, nullptr);
    EXPECT_NE(info.handleShellCommand, nullptr);
    // Count and table are checked with assertions because the loop below indexes both name lists
    // up to this count.
    ASSERT_EQ(info.functionNameCount, kExpected[i].names.size());
    ASSERT_NE(info.functionNames, nullptr);
    for (size_t code = 0; code < info.functionNameCount; ++code) {
      // The table starts at index 0 while method codes start at 1, so names[0] belongs to code 1;
      // for the station interface names[6] belongs to code 7.
      EXPECT_EQ(info.functionNames[code], kExpected[i].names[code]) << "code " << code + 1;
    }
  }
}

TEST(LoadOrderTest, EachClassHasItsOwnDispatcher) {
  std::vector<AIBinder_Class_onTransact> dispatchers;
  for (size_t i = 0; i < std::size(kExpected); ++i) {
    dispatchers.push_back(
        AIBinder_Class_infoForTesting(AIBinder_Class_definedAtForTesting(i)).onTransact);
  }
  for (size_t i = 0; i < dispatchers.size(); ++i) {
    // Compares each pair once, ten comparisons for five classes. A shared function would mean that
    // two classes answer each other's transactions.
    for (size_t j = i + 1; j < dispatchers.size(); ++j) EXPECT_NE(dispatchers[i], dispatchers[j]);
  }
}

TEST(LoadOrderTest, HashesAreBuiltBeforeTheTestRuns) {
  for (const ExpectedClass& expected : kExpected) {
    // All five interfaces carry the same hash, since it is a constant of the package and not of
    // the single interface.
    EXPECT_EQ(*expected.hash, "a51c0e9f27b8d4603e1f95ca07d2b8e4f16c3a59") << expected.descriptor;
  }
}

TEST(LoadOrderTest, DescriptorsAreTheClassesDescriptors) {
  // Must list the interfaces in the same order as kExpected, because the loop below matches them
  // by index.
  const char* descriptors[] = {
      supplicant::ICommonSupplicantStaIfaceCallback::descriptor,
      supplicant::IMeskSupplicantP2pIface::descriptor,
      supplicant::IMeskSupplicantP2pIfaceCallback::descriptor,
      supplicant::IMeskSupplicantStaIface::descriptor,
      supplicant::IMeskSupplicantStaIfaceCallback::descriptor,
  };
  for (size_t i = 0; i < std::size(kExpected); ++i) {
    EXPECT_STREQ(descriptors[i], kExpected[i].descriptor);
  }
}

}  // namespace

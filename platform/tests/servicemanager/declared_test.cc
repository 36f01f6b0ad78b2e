// Declared instances: a registry with a manifest answers isDeclared and
// getDeclaredInstances from it and refuses a vendor-interface stable service
// whose name it does not declare, as a device does; one without declares
// nothing and refuses nothing for it.
#include <android/binder_manager.h>
#include <android/binder_stability.h>

#include <string>
#include <vector>

#include "registry_fixture.h"

namespace registry_test {
namespace {

// Holds a comment line, a comment after a name, and two instances of one interface listed out of
// alphabetical order, so that a sorted answer differs from the order here.
constexpr char kManifest[] =
    "# what this device declares\n"
    "vendor.mesk.IStation/default\n"
    "vendor.mesk.IStation/backup   # a second one\n"
    "vendor.mesk.IPeer/default\n";

// The callback takes no captures, so the vector travels through the context pointer. The instances
// stay in the order in which they are reported.
std::vector<std::string> declaredInstances(const char* interface) {
  std::vector<std::string> instances;
  AServiceManager_forEachDeclaredInstance(
      interface, &instances, [](const char* instance, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(instance);
      });
  return instances;
}

// The mark is what brings the manifest into play: an unmarked service may take a name that the
// manifest lacks.
ndk::SpAIBinder vintfService() {
  ndk::SpAIBinder service = newService();
  AIBinder_markVintfStability(service.get());
  return service;
}

class DeclaredTest : public RegistryTest {
 protected:
  // Points into the fixture, so the options live as long as the test. The second value is the
  // origin that a refusal quotes, not a file that the test creates.
  const ABinderServiceManagerOptions* registryOptions() const override { return &mOptions; }
  ABinderServiceManagerOptions mOptions{kManifest, "/vendor/manifest.txt", 0};
};

TEST_F(DeclaredTest, AnswersFromTheManifest) {
  enter(mClient);
  EXPECT_TRUE(AServiceManager_isDeclared("vendor.mesk.IStation/default"));
  EXPECT_TRUE(AServiceManager_isDeclared("vendor.mesk.IStation/backup"));
  EXPECT_FALSE(AServiceManager_isDeclared("vendor.mesk.IStation/other"));
  // An interface alone is not declared by its instances: the full name has to match.
  EXPECT_FALSE(AServiceManager_isDeclared("vendor.mesk.IStation"));
  // Sorted by name: "backup" comes first although the manifest lists "default" first.
  EXPECT_EQ(declaredInstances("vendor.mesk.IStation"),
            (std::vector<std::string>{"backup", "default"}));
  EXPECT_EQ(declaredInstances("vendor.mesk.IPeer"), std::vector<std::string>{"default"});
  EXPECT_EQ(declaredInstances("vendor.mesk.INone"), std::vector<std::string>{});
}

TEST_F(DeclaredTest, RefusesAnUndeclaredVendorInterfaceService) {
  // The refusal is logged to this process's standard error, so the capture has to start before the
  // call. The log has to name the caller by pid and uid as well as the manifest.
  testing::internal::CaptureStderr();
  EXPECT_EQ(addAs(mOwner, vintfService(), "vendor.mesk.IStation/other"), EX_ILLEGAL_ARGUMENT);
  std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("servicemanager: addService(\"vendor.mesk.IStation/other\") from pid 100 "
                        "uid 10001"),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find("\"vendor.mesk.IStation/other\" is not declared in /vendor/manifest.txt"),
            std::string::npos)
      << logged;
  // A refused service leaves nothing behind under its name.
  EXPECT_EQ(checkAs(mClient, "vendor.mesk.IStation/other").get(), nullptr);

  // Declared, or not vendor-interface stable: published.
  EXPECT_EQ(addAs(mOwner, vintfService(), "vendor.mesk.IStation/default"), EX_NONE);
  // The same name that was refused above is accepted here, because this service carries no
  // vendor-interface mark.
  EXPECT_EQ(addAs(mOwner, newService(), "vendor.mesk.IStation/other"), EX_NONE);
  EXPECT_NE(checkAs(mClient, "vendor.mesk.IStation/default").get(), nullptr);
}

// Uses the base fixture, whose registry has no manifest. The name is one that the other fixture
// declares, so only the manifest can make the difference.
TEST_F(RegistryTest, DeclaresNothingWithoutAManifest) {
  enter(mClient);
  EXPECT_FALSE(AServiceManager_isDeclared("vendor.mesk.IStation/default"));
  EXPECT_EQ(declaredInstances("vendor.mesk.IStation"), std::vector<std::string>{});
  // And refuses nothing for it.
  EXPECT_EQ(addAs(mOwner, vintfService(), "vendor.mesk.IStation/default"), EX_NONE);
}

// Bad arguments give false or no callback, and each leaves a line in the log. "not a name" is a
// valid pointer but has spaces, so it fails with a status instead of a null message.
TEST_F(RegistryTest, DeclaredCallsCheckTheirArguments) {
  enter(mClient);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(AServiceManager_isDeclared(nullptr));
  AServiceManager_forEachDeclaredInstance(
      nullptr, nullptr, [](const char*, void*) { ADD_FAILURE() << "called for a null interface"; });
  AServiceManager_forEachDeclaredInstance("vendor.mesk.IStation", nullptr, nullptr);
  EXPECT_FALSE(AServiceManager_isDeclared("not a name"));
  std::string logged = testing::internal::GetCapturedStderr();
  // Each line only has to be somewhere in the log; their order is not checked.
  for (const char* line :
       {"AServiceManager_isDeclared: the instance is null",
        "AServiceManager_forEachDeclaredInstance: the interface is null",
        "AServiceManager_forEachDeclaredInstance: the callback is null",
        "AServiceManager_isDeclared(\"not a name\"): Status(-3, EX_ILLEGAL_ARGUMENT)"}) {
    EXPECT_NE(logged.find(line), std::string::npos) << line << "\n" << logged;
  }
}

}  // namespace
}  // namespace registry_test

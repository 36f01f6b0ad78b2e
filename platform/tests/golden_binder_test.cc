// The binder item of the golden wire files: `write binder local|vintf|null`
// and `read binder local|vintf|null`, over two binders of a test class.
#include <android/binder_ibinder.h>
#include <android/binder_stability.h>
#include <gtest/gtest.h>

#include "golden_ops.h"

namespace {

AIBinder* testBinder(bool vintf) {
  static AIBinder_Class* clazz = AIBinder_Class_define(
      "test.IGolden", [](void*) -> void* { return nullptr; }, [](void*) {},
      [](AIBinder*, transaction_code_t, const AParcel*, AParcel*) -> binder_status_t {
        return STATUS_OK;
      });
  // Alive for the whole run: the files compare against these very objects.
  static AIBinder* local = AIBinder_new(clazz, nullptr);
  static AIBinder* marked = [] {
    AIBinder* binder = AIBinder_new(clazz, nullptr);
    AIBinder_markVintfStability(binder);
    return binder;
  }();
  return vintf ? marked : local;
}

AIBinder* binderNamed(const golden::Value& value) {
  if (value.isName("local")) return testBinder(false);
  if (value.isName("vintf")) return testBinder(true);
  return nullptr;
}

const bool kRegistered = golden::registerItemType(
    "binder",
    {[](AParcel* parcel, const golden::Values& values) {
       EXPECT_EQ(values.size(), 1u) << "binder takes local, vintf or null";
       return AParcel_writeStrongBinder(parcel, values.empty() ? nullptr : binderNamed(values[0]));
     },
     [](const AParcel* parcel, const golden::Values& expected, std::string* mismatch) {
       AIBinder* binder = nullptr;
       binder_status_t status = AParcel_readStrongBinder(parcel, &binder);
       if (status == STATUS_OK && !expected.empty() && binder != binderNamed(expected[0])) {
         *mismatch = "read another binder than " + expected[0].describe();
       }
       AIBinder_decStrong(binder);
       return status;
     }});

}  // namespace

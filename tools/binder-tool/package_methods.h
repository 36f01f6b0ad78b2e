// The method names of this package's five interfaces and the two meta-methods every interface
// has, as binder-tool resolves `call NAME METHOD`. The names are read from the library's own
// binder classes, so they are the ones its dispatchers and traces use. Thread-safe.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>

#include <string>
#include <vector>

namespace mesk_tools {

struct PackageInterface {
  std::string descriptor;
  std::vector<std::string> methods;  // entry i is code FIRST_CALL_TRANSACTION + i
};

// The five interfaces, in the order the library defines them.
const std::vector<PackageInterface>& packageInterfaces();

// Whether `name` is a method of any of them, or a meta-method.
bool isKnownMethod(const std::string& name);

// The code of `name` in the interface `descriptor` (meta-methods in any interface); false when
// that interface has no such method, or is not one of the package's.
bool methodCode(const std::string& descriptor, const std::string& name, transaction_code_t* code);

// Makes a binder of one of the package's interfaces use the library's own class, so that its
// transactions carry the library's method names (in traces too). False for other descriptors.
bool usePackageClass(const ndk::SpAIBinder& binder, const std::string& descriptor);

// The name of `code` in `descriptor`, or empty.
std::string methodName(const std::string& descriptor, transaction_code_t code);

}  // namespace mesk_tools

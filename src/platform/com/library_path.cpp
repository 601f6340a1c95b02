// The path of the shared library that holds an address.

#include <dlfcn.h>

#include <filesystem>

#include "platform/base/text.h"
#include "platform/com/class_registration.h"

namespace dab::com {

std::u16string LibraryPathOf(const void* addressInside) {
  Dl_info info{};
  if (dladdr(addressInside, &info) == 0 || !info.dli_fname) return {};
  std::error_code error;
  auto path = std::filesystem::canonical(info.dli_fname, error);
  // A host path is a PC path as it stands ("/usr/lib/..."), and the class registry loads it so.
  return text::FromUtf8((error ? std::filesystem::path(info.dli_fname) : path).string());
}

}  // namespace dab::com

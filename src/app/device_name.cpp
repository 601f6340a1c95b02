/*
 * Checks a proposed device name and returns the first problem as a sentence, or an empty string if
 * there is none. The empty test has to come first, because the last test reads name.back().
 */
#include "app/device_name.h"

#include "platform/base/text.h"

namespace dab::app {
namespace {

// Room for the catalogue's own names (<name>.jet.mdb-wal) in a 255-byte file name.
constexpr std::size_t kMaxNameBytes = 240;
constexpr std::u16string_view kForbidden = u"\\/:*?\"<>|";

}  // namespace

std::string DeviceNameProblem(std::u16string_view name) {
  if (name.empty()) return "a device name cannot be empty";
  const std::string shown = "'" + text::ToUtf8Lossy(name) + "'";
  // The strict conversion rejects text that the lossy one, used for the message, would patch up.
  // The limit counts UTF-8 bytes: 100 characters of three bytes each make 300 and are refused.
  const auto utf8 = text::ToUtf8(name);
  if (!utf8) return "the device name " + shown + " is not valid text";
  if (utf8->size() > kMaxNameBytes)
    return "the device name " + shown + " is too long: at most " + std::to_string(kMaxNameBytes) + " bytes";
  for (char16_t c : name) {
    if (c < 0x20 || kForbidden.find(c) != std::u16string_view::npos)
      return "the device name " + shown + " cannot be a file name: it may not hold \\ / : * ? \" < > | or control "
             "characters";
  }
  if (name == u"." || name == u".." || name.back() == u'.' || name.back() == u' ')
    return "the device name " + shown + " cannot be a file name: it may not be . or .. or end in a dot or a space";
  return {};
}

}  // namespace dab::app

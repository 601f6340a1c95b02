// "Date then time" in the user's locale: the locale's date (%x) and time (%X) forms, as the
// LC_ALL / LC_TIME / LANG environment names it, joined by one space.

#include <locale.h>
#include <time.h>

#include <array>
#include <string>

#include "platform/base/text.h"
#include "platform/time/calendar_fields.h"
#include "platform/time/filetime.h"

namespace dab::time {
namespace {

// The time category of the user's locale, for the duration of one call.
class UserTimeLocale {
 public:
  UserTimeLocale() {
    locale_ = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (!locale_) locale_ = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
  }
  UserTimeLocale(const UserTimeLocale&) = delete;
  UserTimeLocale& operator=(const UserTimeLocale&) = delete;
  ~UserTimeLocale() {
    if (locale_) freelocale(locale_);
  }
  locale_t get() const { return locale_; }

 private:
  locale_t locale_ = static_cast<locale_t>(nullptr);
};

struct tm ToTm(const SYSTEMTIME& st) { return detail::TmFields(st); }

}  // namespace

std::u16string FormatDateTime(const SYSTEMTIME& st) {
  if (!detail::ValidFields(st, 1, 30827)) return {};
  const UserTimeLocale locale;
  if (!locale.get()) return {};
  const struct tm fields = ToTm(st);
  std::array<char, 256> buffer{};
  const std::size_t length = strftime_l(buffer.data(), buffer.size(), "%x %X", &fields, locale.get());
  // Locale texts are taken as UTF-8, the encoding of every locale this system installs.
  return text::FromUtf8(std::string_view(buffer.data(), length));
}

}  // namespace dab::time

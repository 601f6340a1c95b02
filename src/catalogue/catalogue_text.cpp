/*
 * Converts catalogue texts between UTF-16 and UTF-8, turning a failed strict conversion into an
 * SQLITE_MISMATCH error whose message quotes the text in lossy form.
 */
#include "catalogue/catalogue_text.h"

#include <sqlite3.h>

#include "platform/sqlite/database.h"
#include "platform/base/text.h"

namespace dab::catalogue {

std::string ToDatabaseText(std::u16string_view text) {
  auto utf8 = text::ToUtf8(text);
  if (!utf8) throw sqlite::Error(SQLITE_MISMATCH, "the text is not valid UTF-16: " + text::ToUtf8Lossy(text));
  return std::move(*utf8);
}

std::u16string FromDatabaseText(std::string_view text) { return text::FromUtf8(text); }

}  // namespace dab::catalogue

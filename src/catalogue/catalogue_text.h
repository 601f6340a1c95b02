#pragma once
// Catalogue texts are UTF-16 in the program and UTF-8 in the database.

#include <string>
#include <string_view>

namespace dab::catalogue {

// Stored in place of an empty text: a lookup table never holds the empty string.
inline constexpr std::u16string_view kEmptyValueMarker = u"-<[.EMPTY.]>-";

// UTF-8 of `text`; throws sqlite::Error when it is not valid UTF-16 (an unpaired surrogate), so a
// store reports it like any refusal of the database.
std::string ToDatabaseText(std::u16string_view text);
std::u16string FromDatabaseText(std::string_view text);

}  // namespace dab::catalogue

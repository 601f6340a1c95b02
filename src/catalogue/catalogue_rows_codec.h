#pragma once
// The rows of a catalogue as bytes, as the bounded Jet reader's child process hands them to its
// parent: either the rows or the reason the file could not be read. The parent reads them as it
// reads any outside input: every count and length is checked against what is there.

#include <string>
#include <string_view>
#include <variant>

#include "catalogue/catalogue_import.h"

namespace dab::catalogue {

std::string EncodeCatalogueRows(const CatalogueRows& rows);
std::string EncodeReadFailure(std::string_view why);

// The rows, or the failure the child reported. Throws JetError when the bytes are not a whole,
// well-formed answer.
std::variant<CatalogueRows, std::string> DecodeCatalogueRows(std::string_view bytes);

}  // namespace dab::catalogue

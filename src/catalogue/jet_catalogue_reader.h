#pragma once
// Reading a catalogue written on Windows (a Jet database) within bounds. libmdb is not made for
// damaged files: some make it spin at full speed, take memory without end or write to standard
// error for ever. The file is therefore read in a child process limited in time, memory and
// output; a file that does not come through is refused with the reason, and never changed.

#include <cstdint>
#include <filesystem>

#include "catalogue/catalogue_import.h"
#include "platform/process/bounded_call.h"

namespace dab::catalogue {

// The limits for a file of `fileBytes`: seconds, memory and output that grow with its size,
// so that a large sound catalogue comes through and a small damaged one is refused in seconds.
process::Limits JetReadLimits(std::uintmax_t fileBytes);

// The rows of the six tables of the Jet catalogue `jetFile`, read in a bounded child. Throws
// JetError with the reason ("the table TFilename is missing", "reading it did not finish within
// 5 seconds") when the file cannot be read as a catalogue.
CatalogueRows ReadJetCatalogue(const std::filesystem::path& jetFile);
CatalogueRows ReadJetCatalogue(const std::filesystem::path& jetFile, const process::Limits& limits);

}  // namespace dab::catalogue

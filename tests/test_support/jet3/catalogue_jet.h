#pragma once
// A catalogue of this system written as a catalogue file of Windows: the six tables with the
// columns, types and sizes a Jet catalogue has (long IDs with their AutoNumber counters, 16-bit
// drive letters, drive IDs and levels, dates, texts of up to 255 characters and a 32-character
// version text), holding the same rows.

#include <filesystem>
#include <vector>

#include "test_support/jet3/jet3_writer.h"

namespace dab::test::jet3 {

// The six tables, in the order a catalogue creates them (TFileDetails first), with the rows of
// the SQLite catalogue `file` and its ID counters.
std::vector<Table> CatalogueTablesOf(const std::filesystem::path& file);
// Replaces the SQLite catalogue `file` (and its write-ahead log) by its Jet 3 form.
void ConvertCatalogueToJet(const std::filesystem::path& file);

// The empty six tables.
std::vector<Table> EmptyCatalogueTables();

}  // namespace dab::test::jet3

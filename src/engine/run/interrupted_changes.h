#pragma once
// The start of a run finishes what an interrupted one left: every pending change still noted in
// the catalogue. A copy that was being put in place or deleted has its records made to agree
// with what the file operation left (the copy the change describes recorded with its facts); a
// shift of the archive levels is carried on from the pass it had reached. Each is reported as
// trace event 6050 (text: the PC path, number: the change's action). A change the catalogue
// refuses to finish stays for the next run.

#include "engine/journal/catalogue_records.h"

namespace dab::engine {

struct EngineState;

struct InterruptedChanges {
  int found = 0;
  int finished = 0;
};
InterruptedChanges FinishInterruptedChanges(EngineState& state, CatalogueRecords& catalogue);

}  // namespace dab::engine

#pragma once
// Copies between two locations (handset to PC, PC to handset, or within one side), as the
// device link's CopyFile and CopyDirectory do them: contents, last-write time and attributes;
// the new content replaces the target only once it is complete.

#include <functional>
#include <string_view>

#include "handset/fault_plan.h"
#include "handset/location.h"

namespace dab::handset {

// Told the percent of the current file after every block (and 100 at its end); answers false
// to cancel the copy.
using CopyProgress = std::function<bool(LONG percent)>;

struct CopyRequest {
  Location* from = nullptr;
  Location* to = nullptr;
  bool overwrite = true;
  const FaultPlan* faults = nullptr;  // copy failures, checked for every file
  CopyProgress progress;
};

// 0; ERROR_FILE_EXISTS when the target exists and overwrite is off; ERROR_ACCESS_DENIED for a
// folder on either side or a read-only target; ERROR_OPERATION_ABORTED when cancelled; or the
// status of the step that failed.
DWORD CopyOneFile(const CopyRequest& request, std::u16string_view source, std::u16string_view target);
// Copies the folder `folder` and everything below it into `targetParent` (as
// targetParent\<folder's name>); stops at the first failure and answers it.
DWORD CopyTree(const CopyRequest& request, std::u16string_view folder, std::u16string_view targetParent);

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name);

}  // namespace dab::handset

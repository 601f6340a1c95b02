#pragma once
// Storing the current device's data path as `dabackup config set data-path` does: a Windows path
// as it stands, a folder of this computer in its Windows form (/home/ann/phone → Z:\home\ann\phone).

#include <string>

#include "app/app_context.h"

namespace dab::app {

struct StoredDataPath {
  std::string device;    // the device whose DataPath was written
  std::string pcPath;    // the value as stored
  std::string hostPath;  // the folder of this computer it names
};

// Writes `value` as the current device's DataPath and fills *stored. A value that has no Windows
// form of 1 to 259 characters, or a registry that cannot be written, is reported through
// context.Fail and its exit code returned.
int StoreDataPath(const AppContext& context, const std::string& value, StoredDataPath* stored);

}  // namespace dab::app

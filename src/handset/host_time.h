#pragma once
// Host file times as FILETIMEs: a handset file's time is its host file's modification time.

#include <filesystem>
#include <system_error>

#include "platform/time/filetime.h"

namespace dab::handset {

FILETIME ToFileTime(std::filesystem::file_time_type time);
std::filesystem::file_time_type FromFileTime(FILETIME time);

}  // namespace dab::handset

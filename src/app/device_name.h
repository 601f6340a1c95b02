#pragma once
// What a device name must be: it names the handset's registry key and its catalogue file
// (<name>.mdb in the data path's backup folder), so it must be a file name on Windows and here.

#include <string>
#include <string_view>

namespace dab::app {

// Empty when `name` can be a device name; otherwise what is wrong with it, for a message
// ("'A/B' cannot be a file name: ...").
std::string DeviceNameProblem(std::u16string_view name);

}  // namespace dab::app

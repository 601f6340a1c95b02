#pragma once
// The small description of a handset that BackupConfiguration leaves on the PC (handset.txt):
//   Folder handset
//   Version: <first line of Z:\system\data\version.txt, when there is one>
//   Link speed: <baud rate>
//   Drive C: <volume name>          (one line per drive)

#include <string>

namespace dab::handset {

class Handset;
class Location;

inline constexpr char16_t kDescriptionFileName[] = u"handset.txt";

// UTF-8 text; `device` reads the version file.
std::string DescribeHandset(Handset& handset, Location& device);

}  // namespace dab::handset

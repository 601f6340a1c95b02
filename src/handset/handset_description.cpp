/*
 * Builds a short text about a handset: its kind, place, version, link speed and drives. The
 * version comes from a file read through the device; the rest comes from the Handset under its
 * mutex.
 */
#include "handset/handset_description.h"

#include <memory>
#include <mutex>
#include <vector>

#include "handset/handset.h"
#include "handset/location.h"
#include "platform/base/text.h"

namespace dab::handset {

namespace {

std::string FirstLine(Location& device, std::u16string_view path) {
  std::unique_ptr<FileReader> reader;
  if (device.OpenRead(path, &reader)) return {};
  std::vector<std::uint8_t> block(512);
  std::size_t got = 0;
  // One read of at most 512 bytes is all that is used, so a longer first line is cut there.
  if (reader->Read(block, &got)) return {};
  std::string line(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
  line = line.substr(0, line.find_first_of("\r\n"));
  return line;
}

}  // namespace

std::string DescribeHandset(Handset& handset, Location& device) {
  std::string text = handset.IsFolderHandset() ? "Folder handset\n" : "Handset linked through ncpd\n";
  // Read before the lock is taken: the device link holds the same mutex during its steps, and a
  // std::mutex cannot be locked twice by one thread.
  const std::string version = FirstLine(device, u"Z:\\system\\data\\version.txt");
  std::lock_guard lock(handset.Mutex());
  text += (handset.IsFolderHandset() ? "Folder: " : "Address: ") + handset.Where() + "\n";
  if (!version.empty()) text += "Version: " + version + "\n";
  text += "Link speed: " + std::to_string(handset.BaudRate()) + "\n";
  for (char16_t drive : handset.DriveLetters()) {
    text += std::string("Drive ") + static_cast<char>(drive) + ": " + text::ToUtf8Lossy(handset.VolumeName(drive)) + "\n";
  }
  return text;
}

}  // namespace dab::handset

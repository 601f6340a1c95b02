// Exclusion files as the handset (or the PC) carries them, on arbitrary bytes: every line
// becomes entries of at most 8095 characters without their line ends, and the exclusion test
// answers for any path, however long.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "engine/core/exclusion_list.h"

using namespace dab::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const BYTE> content(data, size);
  const std::vector<std::u16string> lines = ReadTextLines(content);
  std::size_t characters = 0;
  for (const std::u16string& line : lines) {
    if (line.size() > kExclusionLineLimit) std::abort();
    if (line.find(u'\n') != std::u16string::npos) std::abort();
    characters += line.size();
  }
  if (characters > size) std::abort();  // one character per byte at most

  ExclusionRules rules;
  rules.AppendLines(content);
  if (rules.Entries() != lines) std::abort();
  const std::u16string longPath = u"c:\\" + std::u16string(400, u'a');
  for (const std::u16string& file : {std::u16string(u"c:\\system\\x.dat"), std::u16string(u"C:\\a.txt"), longPath}) {
    const std::u16string folder = file.substr(0, file.rfind(u'\\') + 1);
    (void)rules.MayBackUp(file.c_str(), folder);
    (void)rules.MayBackUp(folder.c_str(), folder);
  }
  (void)rules.MayBackUp(nullptr, u"c:\\");
  // An entry equal to a path it was given excludes it.
  for (const std::u16string& entry : lines) {
    if (entry.empty() || entry.size() > 259 || entry.back() == u'\\' || entry.find(u'\0') != std::u16string::npos) continue;
    if (rules.MayBackUp(entry.c_str(), u"")) std::abort();
    break;
  }
  return 0;
}

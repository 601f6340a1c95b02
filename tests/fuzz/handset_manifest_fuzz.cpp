// The folder handset's manifest (handset.ini) on arbitrary text: it parses or says why not, and
// a manifest it accepts answers every question about drives and files.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "handset/manifest.h"

using namespace dab::handset;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  const auto manifest = ParseManifest(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (!manifest) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  for (char16_t drive : {u'C', u'D', u'Z', u'c'}) (void)manifest->VolumeName(drive);
  for (std::u16string_view text : {u"C:\\Documents\\Contract.txt", u"c:\\a.doc", u"D:\\x", u"C:\\.doc"}) {
    HandsetPath path;
    if (ParseHandsetPath(text, &path) != PathProblem::kNone) continue;
    (void)manifest->FileType(path);
    if (const EntryDetails* details = manifest->Details(path); details && details->attributes &&
                                                               (*details->attributes & 0x10) != 0)
      std::abort();  // never the folder bit
  }
  return 0;
}

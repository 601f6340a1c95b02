// The handset's fault plan (DABACKUP_HANDSET_FAULTS) on arbitrary text: it parses or says why
// not, and a plan it accepts answers every question the handset asks of it.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "handset/fault_plan.h"

using namespace dab::handset;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  const auto plan = ParseFaultPlan(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (!plan) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  HandsetPath path;
  if (ParseHandsetPath(u"C:\\Documents\\a.txt", &path) != PathProblem::kNone) std::abort();
  (void)plan->FileRefusal(path);
  for (char16_t drive : {u'C', u'D', u'z'}) (void)plan->ListingRefusal(drive);
  (void)plan->CopyFailure(u"C:\\Documents\\a.txt", u"D:\\Data\\Backup\\Internal\\a.txt");
  (void)plan->DeleteFailure(u"D:\\Data\\Backup\\Internal\\a.txt");
  for (unsigned request = 0; request < 4; ++request) {
    (void)plan->TruncatesReply(request);
    (void)plan->CorruptsReply(request);
  }
  return 0;
}

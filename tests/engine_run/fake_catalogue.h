/*
 * Each override packs its arguments into a CatalogueCall and hands it to Take, which appends it to
 * calls and lets refuse decide the result. Refused updates are recorded too, so calls lists every
 * attempt in order.
 */
#pragma once
// A catalogue that records every update it is asked for and refuses the ones a test chooses.

#include <functional>
#include <string>
#include <vector>

#include "engine/catalogue_records.h"

namespace dab::test {

struct CatalogueCall {
  std::string op;  // "add", "copy", "move", "remove"
  std::u16string path;
  std::u16string other;  // add: handset path; copy, move: the new path
  std::u16string fileType;
  LONG checksum = 0;
  std::u16string version;
  // Fields an operation does not use keep their defaults, so a test can compare whole calls: a
  // removal equals one with just op and path set.
  bool operator==(const CatalogueCall&) const = default;
};

class FakeCatalogue final : public engine::CatalogueRecords {
 public:
  // Accepts everything by default; a replacement must be callable, as Take calls it for each
  // update.
  std::function<bool(const CatalogueCall&)> refuse = [](const CatalogueCall&) { return false; };
  std::vector<CatalogueCall> calls;

  bool AddFileRecord(std::u16string_view pcPath, std::u16string_view handsetPath, std::u16string_view,
                     std::u16string_view fileType, LONG checksum, std::u16string_view version) override {
    return Take({"add", std::u16string(pcPath), std::u16string(handsetPath), std::u16string(fileType), checksum,
                 std::u16string(version)});
  }
  bool CopyFileRecord(std::u16string_view, std::u16string_view pcPath, std::u16string_view newPcPath) override {
    return Take({"copy", std::u16string(pcPath), std::u16string(newPcPath)});
  }
  bool MoveFileRecord(std::u16string_view, std::u16string_view pcPath, std::u16string_view newPcPath) override {
    return Take({"move", std::u16string(pcPath), std::u16string(newPcPath)});
  }
  bool RemoveFileRecord(std::u16string_view, std::u16string_view pcPath) override {
    return Take({"remove", std::u16string(pcPath)});
  }

 private:
  bool Take(CatalogueCall call) {
    // Recorded before refuse runs, so refuse already finds the current call at the end of calls.
    calls.push_back(call);
    return !refuse(call);
  }
};

}  // namespace dab::test

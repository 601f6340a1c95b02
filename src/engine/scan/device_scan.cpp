#include "engine/scan/device_scan.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/drive_names.h"
#include "engine/scan/empty_folders.h"
#include "engine/core/engine_state.h"
#include "engine/scan/pc_folder_index.h"
#include "engine/scan/pc_prefetch.h"
#include "engine/core/pc_paths.h"
#include "engine/scan/time_rule.h"
#include "engine/core/trace_events.h"
#include "platform/base/text.h"

namespace dab::engine {
namespace {

constexpr std::size_t kRootLength = 3;
constexpr char16_t kReplacementCharacter = 0xFFFD;
// A folder's PC path leaves room for the enumeration pattern "\*.*" within the path limit.
constexpr std::size_t kMaxFolderPcPathLength = kMaxPathLength - 4;
constexpr std::size_t kDriveNameRoomLimit = 30;
// PC entries enumerated ahead of the listing: about 9 MB of names, the time the folder handset
// takes to list 250,000 files (an unchanged run of 300,000 files took 1.22 s against 1.30 s with
// 30,000; 80,000 gave 1.18 s, but an unchanged run of 1,000,000 files then peaked at 100 MB).
constexpr std::size_t kPrefetchedEntries = 60'000;

// A handset text as it can be shown: control characters and unpaired surrogates become '?', cut
// to the path limit.
std::u16string Printable(std::u16string_view text) {
  std::u16string out = SoundText(text.substr(0, std::min(text.size(), kMaxPathLength)));
  std::replace_if(out.begin(), out.end(), [](char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }, u'?');
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == kReplacementCharacter && text[i] != kReplacementCharacter) out[i] = u'?';
  }
  return out;
}

// An entry the scan could not take, reported through NextProblem and never fetched.
void AppendRefused(EngineState& state, std::u16string_view handsetPath, DWORD code) {
  FileEntry entry;
  entry.path = Printable(handsetPath);
  entry.problemKind = kProblemTransfer;
  entry.problemCode = code;
  entry.problemPath = entry.path;
  entry.refusedByScan = true;
  state.CopyList.push_back(std::move(entry));
}

void AppendPcEntry(FileList& list, const std::u16string& path, DWORD attributes, std::u16string fileType = {}) {
  FileEntry entry;
  entry.path = path;
  entry.attributes = attributes;
  entry.fileType = std::move(fileType);
  list.push_back(std::move(entry));
}

void AppendArchived(EngineState& state, const std::u16string& path, DWORD attributes, std::u16string fileType = {}) {
  AppendPcEntry(state.ArchiveList, path, attributes, std::move(fileType));
  TraceEvent(kTraceDetail, 6034, path);
}

// The handset names the root of a drive "X:\" or "X:", X being the drive's letter.
bool IsRootOf(std::u16string_view rootName, char16_t letter) {
  if (rootName.size() < 2 || rootName.size() > 3) return false;
  if (text::AsciiLower(rootName[0]) != text::AsciiLower(letter) || rootName[1] != u':') return false;
  return rootName.size() == 2 || rootName[2] == u'\\';
}

// Why a drive's listing could not be had, as a Win32 code: a reply too short for its frame
// (E_FAIL from the reply reader) ended early; a failed exchange gives the Win32 code it carries,
// or its own status when it carries none.
DWORD ListingFailure(HRESULT hr, bool reading) {
  if (reading && hr == E_FAIL) return ReplyEndedEarly::kCode;
  if ((static_cast<std::uint32_t>(hr) & 0xFFFF0000u) == 0x80070000u) return static_cast<std::uint32_t>(hr) & 0xFFFFu;
  return static_cast<DWORD>(hr);
}

void SkipFileFields(PayloadCursor& cursor) {
  cursor.Skip(8 + 4);  // modified, size
  cursor.SkipText();   // type
}

// Reads over a folder's listing without looking at it. Iterative: the listing's nesting is
// the handset's to choose.
void SkipFolderListing(PayloadCursor& cursor) {
  std::vector<DWORD> left{cursor.ReadWord()};
  while (!left.empty()) {
    if (left.back() == 0) {
      left.pop_back();
      continue;
    }
    --left.back();
    cursor.SkipText();
    if (cursor.ReadDword() & kAttributeFolder) {
      left.push_back(cursor.ReadWord());
    } else {
      SkipFileFields(cursor);
    }
  }
}

// Keeps a listing inflated as it is parsed from a position on, while it lives.
class ListingPin {
 public:
  explicit ListingPin(HandsetReply& reply) : window_(reply.inflating.get()) {}
  ListingPin(const ListingPin&) = delete;
  ListingPin& operator=(const ListingPin&) = delete;
  ~ListingPin() {
    if (window_ && pinned_) window_->Pin(earlier_);
  }
  void From(std::size_t position) {
    if (!window_ || pinned_) return;
    // A pin of an enclosing folder lies further back and stays.
    earlier_ = window_->Pin(position);
    if (earlier_ < position) window_->Pin(earlier_);
    pinned_ = true;
  }

 private:
  InflatingWindow* window_;
  std::size_t earlier_ = InflatingWindow::kNoPin;
  bool pinned_ = false;
};

// What the PC has for one handset folder.
struct PcSide {
  bool enumerated = false;
  bool link = false;  // the PC folder is a symbolic link, or lies behind one: it blocks the folder
  PcFolderIndex index;
};

// The names of one handset folder's entries as the scan has taken them so far.
struct FolderNames {
  std::unordered_set<std::u16string> handset;  // folded, for the vanished entries
  std::unordered_set<std::u16string> seen;     // folded PC names of the entries looked at
};

// An entry whose name the PC path mapping changes, taken after the folder's other entries.
struct MappedEntry {
  std::size_t position;  // where its record begins in the payload
  std::u16string raw;    // its name as the handset listed it
};

class FolderScanner {
 public:
  FolderScanner(EngineState& state, PayloadCursor& cursor, LONG percent, PcFolderOutlines& outlines,
                PcPrefetch& prefetch)
      : state_(state), cursor_(cursor), percent_(percent), outlines_(outlines), prefetch_(prefetch) {}

  // 0, or 1 when CancelFlag was found set (the listing is then left unread).
  LONG ScanFolder(const std::u16string& folder);

 private:
  PcSide LookAtPc(const std::u16string& folder);
  // Reads over the rest of an entry that is not taken: a folder's listing or a file's fields.
  void SkipEntry(bool isFolder) {
    if (isFolder) {
      SkipFolderListing(cursor_);
    } else {
      SkipFileFields(cursor_);
    }
  }
  // One entry of the folder, its name and attributes read: taken, refused or walked into. 0, or 1
  // when CancelFlag was found set.
  LONG ScanEntry(const std::u16string& folder, const PcSide& pc, const std::u16string& raw, DWORD attributes,
                 FolderNames& names);
  LONG ScanMappedEntries(const std::u16string& folder, const PcSide& pc, const std::vector<MappedEntry>& mapped,
                         FolderNames& names);
  // The entry's PC path problem: 0, 123 or 206.
  DWORD CheckChild(const std::u16string& name, const std::u16string& child, bool isFolder);
  void ScanFile(const std::u16string& folder, const std::u16string& name, const std::u16string& child,
                DWORD attributes, const PcSide& pc, const PcItem* pcFile);
  void CollectVanished(const std::u16string& folder, const PcSide& pc,
                       const std::unordered_set<std::u16string>& handsetNames);

  EngineState& state_;
  PayloadCursor& cursor_;
  LONG percent_;
  PcFolderOutlines& outlines_;  // the PC folders enumerated, for the empty-folder walk after it
  PcPrefetch& prefetch_;        // PC folders enumerated while the listing was made
};

LONG FolderScanner::ScanFolder(const std::u16string& folder) {
  TraceEvent(kTraceDetail, 6030, folder);
  state_.ReportProgress(nullptr, nullptr, 0, percent_);
  if (state_.CancelFlag) return 1;

  const DWORD count = cursor_.ReadWord();
  if (count == 0 && folder.size() > kRootLength) AppendPcEntry(state_.HandsetEmptyFolders, folder, kAttributeFolder);

  PcSide pc = LookAtPc(folder);
  if (pc.link) {
    // Nothing below a link is looked at, fetched or archived: the link is not the engine's.
    AppendRefused(state_, folder, files::ERROR_STOPPED_ON_SYMLINK);
    for (DWORD i = 0; i < count; ++i) {
      cursor_.SkipText();
      SkipEntry((cursor_.ReadDword() & kAttributeFolder) != 0);
    }
    return 0;
  }
  FolderNames names;
  if (pc.enumerated) names.handset.reserve(count);
  names.seen.reserve(count);
  // Two handset names may become one PC name. A name the mapping keeps as it stands always keeps
  // its own PC name, whichever comes first in the listing: the names the mapping changes (a TAB
  // made a space, U+FFFD for what the handset could not spell) are taken after all the others,
  // in listing order, and one whose PC name is taken already is refused.
  std::vector<MappedEntry> mapped;
  ListingPin pin(state_.Reply);
  for (DWORD i = 0; i < count; ++i) {
    const std::size_t position = cursor_.Position();
    std::u16string raw = cursor_.ReadText();
    const DWORD attributes = cursor_.ReadDword();
    if (IsMappedName(raw)) {
      if (mapped.empty()) pin.From(position);  // read again below, after the folder's other entries
      mapped.push_back({position, std::move(raw)});
      SkipEntry((attributes & kAttributeFolder) != 0);
      continue;
    }
    // Once cancelled, the rest of the listing is not read: the lists stay as they are.
    if (ScanEntry(folder, pc, raw, attributes, names) == 1) return 1;
  }
  if (ScanMappedEntries(folder, pc, mapped, names) == 1) return 1;

  if (pc.enumerated && state_.CancelFlag == 0) CollectVanished(folder, pc, names.handset);
  return 0;
}

LONG FolderScanner::ScanEntry(const std::u16string& folder, const PcSide& pc, const std::u16string& raw,
                              DWORD attributes, FolderNames& names) {
  const bool isFolder = (attributes & kAttributeFolder) != 0;
  // The handset path keeps the handset's own name, so that the fetch asks for the file the
  // handset has; the PC side (names, paths) sees the name with its TABs made spaces.
  const std::u16string name = NormalizedTabs(raw);
  const std::u16string child = JoinPath(folder, raw);

  std::u16string folded = text::FoldName(name);
  if (DWORD problem = CheckChild(name, child, isFolder)) {
    // A copy the PC may hold under a name too long to map stays where it is.
    if (problem == ERROR_FILENAME_EXCED_RANGE && pc.enumerated) names.handset.insert(std::move(folded));
    AppendRefused(state_, child, problem);
    SkipEntry(isFolder);
    return 0;
  }
  // A second entry whose PC name equals an earlier one's ignoring case would share its copy,
  // and one of the two handset files would silently have none.
  if (!names.seen.insert(folded).second) {
    AppendRefused(state_, child, ERROR_ALREADY_EXISTS);
    SkipEntry(isFolder);
    return 0;
  }
  const PcItem* match = nullptr;
  if (pc.enumerated) {
    match = pc.index.FindFolded(folded);
    names.handset.insert(std::move(folded));
  }
  if (match && match->IsLink()) {
    // A link where the copy belongs blocks it (and everything below it): it is never
    // followed, replaced or archived.
    AppendRefused(state_, child, files::ERROR_STOPPED_ON_SYMLINK);
    SkipEntry(isFolder);
    return 0;
  }
  if (match && match->IsFolder() != isFolder) {
    if (match->IsFolder()) AppendArchived(state_, child, pc.index.WholeAttributes(state_.DeviceLink.Get(), *match));
    match = nullptr;
  }
  if (isFolder) return ScanFolder(child) == 1 ? 1 : 0;
  ScanFile(folder, name, child, attributes, pc, match);
  return 0;
}

LONG FolderScanner::ScanMappedEntries(const std::u16string& folder, const PcSide& pc,
                                      const std::vector<MappedEntry>& mapped, FolderNames& names) {
  std::unordered_map<std::u16string, int> listed;  // how often each name is listed
  for (const MappedEntry& entry : mapped) ++listed[entry.raw];
  for (const MappedEntry& entry : mapped) {
    std::size_t position = entry.position;
    PayloadCursor cursor = ReplyCursorAt(state_.Reply, position);
    cursor.SkipText();
    const DWORD attributes = cursor.ReadDword();
    if (listed[entry.raw] > 1) {
      // The handset lists this name more than once (names it could not spell end alike): a
      // fetch by the name could bring any of the files, so none of them is taken. A copy the PC
      // holds under the name stays where it is.
      std::u16string folded = text::FoldName(NormalizedTabs(entry.raw));
      if (pc.enumerated) names.handset.insert(folded);
      names.seen.insert(std::move(folded));
      AppendRefused(state_, JoinPath(folder, entry.raw), ERROR_ALREADY_EXISTS);
      continue;
    }
    FolderScanner scanner(state_, cursor, percent_, outlines_, prefetch_);
    if (scanner.ScanEntry(folder, pc, entry.raw, attributes, names) == 1) return 1;
  }
  return 0;
}

PcSide FolderScanner::LookAtPc(const std::u16string& folder) {
  PcSide pc;
  const PcPath pcFolder = MakeBackupPath(state_, folder.c_str());
  if (!pcFolder) return pc;
  TraceEvent(kTraceDetail, 6031, pcFolder.path);
  LocatedPath located{LocationPc, {}};
  text::CopyToBuffer(located.path, std::size(located.path), pcFolder.path);
  ComPtr<IDeviceLinkEntry> entry;
  const LONG status = state_.DeviceLink->OpenEntry(&located, entry.Put());
  pc.link = status == static_cast<LONG>(files::ERROR_STOPPED_ON_SYMLINK);
  if (status != 0 || !entry) return pc;
  DWORD attributes = 0;
  entry->GetAttributes(&attributes);
  if (attributes & kAttributeLink) {
    pc.link = true;
  } else if (attributes & kAttributeFolder) {
    const std::u16string pattern = JoinPath(pcFolder.path, u"*.*");
    TraceEvent(kTraceDetail, 6032, pattern);
    if (std::optional<PcFolderIndex> kept = prefetch_.Take(pattern)) {
      pc.index = std::move(*kept);
      pc.enumerated = true;
    } else {
      pc.enumerated = pc.index.Enumerate(state_.DeviceLink.Get(), pattern, PcAttributes::kKinds) == 0;
    }
    if (pc.enumerated) outlines_[pattern] = OutlineOf(pc.index);
  } else {
    TraceEvent(kTraceDetail, 6033, pcFolder.path);
    AppendArchived(state_, folder, attributes);
  }
  return pc;
}

DWORD FolderScanner::CheckChild(const std::u16string& name, const std::u16string& child, bool isFolder) {
  if (!IsUsableName(name)) return ERROR_INVALID_NAME;
  const PcPath pcPath = MakeBackupPath(state_, child.c_str());
  if (!pcPath) return pcPath.error;
  if (isFolder && pcPath.path.size() > kMaxFolderPcPathLength) return ERROR_FILENAME_EXCED_RANGE;
  return 0;
}

void FolderScanner::ScanFile(const std::u16string& folder, const std::u16string& name, const std::u16string& child,
                             DWORD attributes, const PcSide& pc, const PcItem* pcFile) {
  const FILETIME modified = HandsetTimeToFileTime(cursor_.ReadQword());
  const DWORD size = cursor_.ReadDword();
  // The type is kept in the catalogue, which holds valid UTF-16 only.
  std::u16string fileType = SoundText(cursor_.ReadText());

  if (pcFile) {
    FILETIME pcTime;
    std::uint64_t pcSize = 0;
    if (pcFile->CopyFacts(&pcTime, &pcSize) && IsUnchangedCopy(pcTime, pcSize, modified, size)) return;
    TraceEvent(kTraceDetail, 6036, name);
    AppendArchived(state_, child, pc.index.WholeAttributes(state_.DeviceLink.Get(), *pcFile), fileType);
  } else {
    TraceEvent(kTraceDetail, 6035, name);
    if (IsNeverFetchedName(name)) return;
    const std::u16string folderPath = folder.back() == u'\\' ? folder : folder + u'\\';
    if (!state_.ExclusionList.MayBackUp(child.c_str(), folderPath)) return;
  }
  FileEntry entry;
  entry.path = child;
  entry.attributes = attributes;
  entry.size = size;
  entry.fileType = std::move(fileType);
  entry.modified = modified;
  state_.CopyList.push_back(std::move(entry));
  TraceEvent(kTraceDetail, 6037, child);
  state_.BytesToCopy += size;
}

void FolderScanner::CollectVanished(const std::u16string& folder, const PcSide& pc,
                                    const std::unordered_set<std::u16string>& handsetNames) {
  for (const PcItem& item : pc.index.Items()) {
    if (handsetNames.contains(item.folded)) continue;
    if (item.IsLink()) continue;  // not a copy of a backup: it is left alone
    const std::u16string path = JoinPath(folder, item.name);
    // A name the PC path rules refuse cannot have come from a backup; it is left alone.
    if (!IsUsableName(item.name) || !MakeBackupPath(state_, path.c_str())) continue;
    const DWORD attributes = pc.index.WholeAttributes(state_.DeviceLink.Get(), item);
    AppendArchived(state_, path, attributes);
    if (!item.IsFolder() || state_.NumArchiveLevels == 0) AppendPcEntry(state_.RemovalList, path, attributes);
  }
}

}  // namespace

bool IsNeverFetchedName(std::u16string_view name) {
  static constexpr std::array<std::u16string_view, 4> kNames{u"smssegst.dat", u"smsreast.dat", u"clpboard.cbd",
                                                             u"wapreast.dat"};
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

bool ChooseDrive(EngineState& state, char16_t letter, const std::u16string& name) {
  const std::u16string root = std::u16string(1, letter) + u":\\";
  if (!IsUsableName(name)) {
    AppendRefused(state, root, ERROR_INVALID_NAME);
    return false;
  }
  for (std::size_t i = 0; i < state.DriveNames.size(); ++i) {
    if (!text::NameIEquals(state.DriveNames[i], name)) continue;
    if (state.DriveLetters[i] == std::u16string(1, letter) && state.DriveNames[i] == name) return true;
    AppendRefused(state, root, ERROR_ALREADY_EXISTS);
    return false;
  }
  state.DriveLetters.emplace_back(1, letter);
  state.DriveNames.push_back(name);
  return true;
}

WORD ListingPathRoom(EngineState& state) {
  const PcPath backupOfC = MakeBackupPath(state, u"c:\\");
  std::u16string nameOfC;
  if (ReadDriveName(state.DeviceLink.Get(), u'c', &nameOfC) != 0) nameOfC.clear();
  const long room = static_cast<long>(kMaxPathLength) - static_cast<long>(backupOfC.path.size()) -
                    static_cast<long>(std::min(nameOfC.size(), kDriveNameRoomLimit));
  return static_cast<WORD>(std::clamp(room, 0L, static_cast<long>(kMaxPathLength)));
}

LONG ScanDrive(EngineState& state, std::size_t index) {
  const std::u16string& letter = state.DriveLetters[index];
  const std::u16string root = letter + u":\\";
  TraceEvent(kTraceDetail, 6029, root);
  const std::size_t driveCount = state.DriveLetters.size();
  if (state.ProgressSink) {
    LONG skip = 0;
    state.ProgressSink->OnProgress(nullptr, nullptr, 0, static_cast<LONG>(index * 100 / driveCount), &skip);
    if (skip) return 0;
  }

  const Request request = ListDriveRequest(root, ListingPathRoom(state));
  state.CurrentDriveIndex = index;
  // A listing that could not be had is a problem of its drive, never an empty drive.
  if (HRESULT hr = WriteRequest(state.RouterSocket.Get(), request); FAILED(hr)) {
    AppendRefused(state, root, ListingFailure(hr, false));
    return 0;
  }
  // While the handset makes the listing, the first of the PC folders the scan will look at are
  // enumerated.
  PcPrefetch prefetch;
  if (const PcPath pcRoot = MakeBackupPath(state, root.c_str())) {
    prefetch.Enumerate(state.DeviceLink.Get(), pcRoot.path, kPrefetchedEntries);
  }
  if (HRESULT hr = ReceiveReply(state.RouterSocket.Get(), state.Reply, ReplyInflation::kAsParsed); FAILED(hr)) {
    AppendRefused(state, root, ListingFailure(hr, true));
    return 0;
  }
  state.OperationStatus = static_cast<LONG>(MapHandsetError(state.Reply.StatusByte()));
  if (state.OperationStatus != 0) {
    AppendRefused(state, root, static_cast<DWORD>(state.OperationStatus));
    state.OperationStatus = 0;
    return 0;
  }

  try {
    PayloadCursor cursor = ReplyCursor(state.Reply);
    const std::u16string rootName = cursor.ReadText();
    cursor.Skip(4);
    if (!IsRootOf(rootName, letter[0])) {
      AppendRefused(state, root, ERROR_INVALID_NAME);
      return 0;
    }
    const LONG percent = static_cast<LONG>((index * 400 + 100) / (driveCount * 4));
    state.ReportProgress(nullptr, nullptr, 0, percent);
    if (state.CancelFlag) return 0;
    PcFolderOutlines outlines;
    FolderScanner scanner(state, cursor, percent, outlines, prefetch);
    const LONG result = scanner.ScanFolder(root);
    if (result == 0) {
      CollectPcEmptyFolders(state, root, outlines);
      ClassifyEmptyFolders(state);
    }
    state.OperationStatus = result == 1 ? 1 : 0;
  } catch (...) {
    // A read past the reply's end, or anything else that went wrong with the listing. The drive
    // is reported too: what was read of it stays in the lists, the rest of it was not seen.
    state.OperationStatus = static_cast<LONG>(ReplyEndedEarly::kCode);
    AppendRefused(state, root, ReplyEndedEarly::kCode);
  }
  state.Reply.inflating.reset();  // the listing's compressed bytes are not needed any more
  return 0;
}

}  // namespace dab::engine

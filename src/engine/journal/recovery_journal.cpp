#include "engine/journal/recovery_journal.h"

#include <array>
#include <cstring>

#include "engine/journal/record_repair.h"
#include "engine/settings/settings.h"
#include "platform/files/pc_files.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"
#include "platform/time/filetime.h"

namespace dab::engine {
namespace {

constexpr std::size_t kTextBytes = 520;  // 260 UTF-16 units, no terminator

// Entries are stored and found again under these names. A changed kAction would make GetAction
// return 0 for entries already in the registry, so they would read as absent.
constexpr char16_t kAction[] = u"Action";
constexpr char16_t kPcPath[] = u"PCPath";
constexpr char16_t kOldPcPath[] = u"OldPCPath";
constexpr char16_t kEpocPath[] = u"EPOCPath";
constexpr char16_t kFileType[] = u"FileType";

// A text as its UTF-16 units (little-endian) without a terminator; at most 260 units.
void SetText(reg::HKEY key, std::u16string_view name, std::u16string_view text) {
  text = text.substr(0, kTextBytes / 2);
  std::vector<BYTE> bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  reg::RegSetValueEx(key, name, reg::REG_SZ, bytes.empty() ? nullptr : bytes.data(),
                     static_cast<DWORD>(bytes.size()));
}

// The text ends where the value's data ends; an absent or oversized value reads as empty.
std::u16string GetText(reg::HKEY key, std::u16string_view name) {
  std::array<BYTE, kTextBytes> buffer{};
  DWORD length = static_cast<DWORD>(buffer.size());
  if (reg::RegQueryValueEx(key, name, nullptr, buffer.data(), &length) != ERROR_SUCCESS) return {};
  std::u16string text;
  text.reserve(length / 2);
  // An odd last byte is left out: 5 bytes give 2 units. Stopping at a zero unit lets a value
  // stored with a terminator read the same as one without.
  for (DWORD i = 0; i + 1 < length; i += 2) {
    char16_t c = static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

void SetAction(reg::HKEY key, DWORD action) {
  std::array<BYTE, 4> bytes{};
  // Lowest byte first, as GetAction puts it together again: action 2 is stored as 02 00 00 00.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(action >> (8 * i));
  reg::RegSetValueEx(key, kAction, reg::REG_DWORD, bytes.data(), 4);
}

// A value that is missing, or longer than 4 bytes, gives 0, which ReadRecoveryEntry takes for no
// entry.
DWORD GetAction(reg::HKEY key) {
  std::array<BYTE, 4> bytes{};
  DWORD length = 4;
  if (reg::RegQueryValueEx(key, kAction, nullptr, bytes.data(), &length) != ERROR_SUCCESS) return 0;
  return static_cast<DWORD>(bytes[0]) | (static_cast<DWORD>(bytes[1]) << 8) |
         (static_cast<DWORD>(bytes[2]) << 16) | (static_cast<DWORD>(bytes[3]) << 24);
}

}  // namespace

std::u16string RecoveryKeyName(LONG index) { return u"Recovery" + text::FormatDecimal(index, 3); }

void RecoveryJournal::WriteRecoveryEntry(LONG index, const RecoveryEntry& entry) const {
  reg::UniqueKey key;
  std::u16string path = BackupSettingsKeyPath(deviceName_) + u"\\" + RecoveryKeyName(index);
  if (reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, path, key.Put()) != ERROR_SUCCESS) return;
  SetAction(key.Get(), entry.action);
  // Empty texts are written too, so a key that was only neutralised and is now used again keeps
  // nothing of its former entry.
  SetText(key.Get(), kPcPath, entry.pcPath);
  SetText(key.Get(), kOldPcPath, entry.oldPcPath);
  SetText(key.Get(), kEpocPath, entry.epocPath);
  SetText(key.Get(), kFileType, entry.fileType);
}

bool RecoveryJournal::ReadRecoveryEntry(LONG index, RecoveryEntry* entry) const {
  reg::UniqueKey key;
  std::u16string path = BackupSettingsKeyPath(deviceName_) + u"\\" + RecoveryKeyName(index);
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, path, key.Put()) != ERROR_SUCCESS) return false;
  RecoveryEntry read;
  read.action = GetAction(key.Get());
  if (read.action == kRecoveryNone) return false;
  read.pcPath = GetText(key.Get(), kPcPath);
  read.oldPcPath = GetText(key.Get(), kOldPcPath);
  read.epocPath = GetText(key.Get(), kEpocPath);
  read.fileType = GetText(key.Get(), kFileType);
  if (entry != nullptr) *entry = std::move(read);
  return true;
}

void RecoveryJournal::DeleteRecoveryEntry(LONG index) const {
  const std::u16string parent = BackupSettingsKeyPath(deviceName_);
  const std::u16string name = RecoveryKeyName(index);
  {
    reg::UniqueKey backup;
    if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, parent, backup.Put()) == ERROR_SUCCESS &&
        reg::RegDeleteKey(backup.Get(), name) == ERROR_SUCCESS) {
      return;
    }
  }
  reg::UniqueKey key;
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, parent + u"\\" + name, key.Put()) == ERROR_SUCCESS) {
    SetAction(key.Get(), kRecoveryNone);
  }
}

LONG RecoveryJournal::AppendRecoveryEntry(const RecoveryEntry& entry) const {
  LONG index = 0;
  while (ReadRecoveryEntry(index, nullptr)) ++index;
  WriteRecoveryEntry(index, entry);
  return index;
}

namespace {

// What stands at a PC path now.
struct Present {
  bool exists = false;
  files::FindData info;
  static Present At(std::u16string_view pcPath) {
    Present present;
    present.exists = files::GetFileInfo(pcPath, &present.info) == ERROR_SUCCESS;
    return present;
  }
  bool IsFolder() const { return exists && (info.attributes & files::FILE_ATTRIBUTE_DIRECTORY) != 0; }
};

// Two files that are one copy: the same size and last-write time (a copy one level up keeps both).
bool SameCopy(const Present& a, const Present& b) {
  return a.exists && b.exists && !a.IsFolder() && !b.IsFolder() && a.info.size == b.info.size &&
         time::ToTicks(a.info.lastWriteTime) == time::ToTicks(b.info.lastWriteTime);
}

}  // namespace

// An entry is the update a run could not make; by the time it is replayed a later operation may
// have made it (or made it wrong): a copy put in place again, a record written anew. The replay
// never takes away or replaces a record that describes a copy on disk, so an entry whose update
// a later operation made moot goes without a catalogue call.
bool RecoveryJournal::Apply(const RecoveryEntry& entry, CatalogueRecords& catalogue, const EngineState* state) const {
  switch (entry.action) {
    case kRecoveryAddRecord: {
      DWORD attributes = 0;
      if (files::GetFileAttributes(entry.pcPath, &attributes) != ERROR_SUCCESS) return true;  // gone: nothing to record
      return catalogue.AddFileRecord(entry.pcPath, entry.epocPath, deviceName_, entry.fileType, kReplayedChecksum,
                                     kReplayedVersionText);
    }
    case kRecoveryMoveRecord:
      return ApplyMove(entry.oldPcPath, entry.pcPath, catalogue, state);
    case kRecoveryRemoveRecord:
      return ApplyRemoval(entry.pcPath, catalogue, state);
    default:
      return true;  // nothing to do: the entry goes
  }
}

// The record of a copy that was deleted. When something stands at the path again, it was put
// there after the deletion, and the record there (if any) is its own: it is kept when it tells
// the copy, and made anew from the copy when it does not.
bool RecoveryJournal::ApplyRemoval(const std::u16string& pcPath, CatalogueRecords& catalogue,
                                   const EngineState* state) const {
  if (!Present::At(pcPath).exists) {
    return catalogue.RemoveFileRecord(deviceName_, pcPath) ||
           catalogue.FileRecordState(deviceName_, pcPath, nullptr) == RecordState::kNone;
  }
  switch (catalogue.FileRecordState(deviceName_, pcPath, nullptr)) {
    case RecordState::kRefused:
      return false;
    case RecordState::kMatchesCopy:
      return true;
    default:
      // Without the engine's state the copy cannot be recorded here; the run's repair does it.
      return state == nullptr || RecordRepair(*state, catalogue).ReconcileTree(pcPath);
  }
}

// The record of a copy that was copied one level up, from `oldPcPath` to `pcPath`.
bool RecoveryJournal::ApplyMove(const std::u16string& oldPcPath, const std::u16string& pcPath,
                                CatalogueRecords& catalogue, const EngineState* state) const {
  const Present target = Present::At(pcPath);
  const Present source = Present::At(oldPcPath);
  const auto nothingRecordedAt = [&](std::u16string_view path) {
    return catalogue.FileRecordState(deviceName_, path, nullptr) == RecordState::kNone;
  };
  const auto moveRecord = [&] {
    if (catalogue.MoveFileRecord(deviceName_, oldPcPath, pcPath)) return true;
    if (state == nullptr || !nothingRecordedAt(oldPcPath)) return false;
    // No record to move: the copy at its new path is recorded from the file.
    return RecordRepair(*state, catalogue).ReconcileTree(pcPath);
  };
  if (!target.exists) {
    // The copy at the new path has gone since: there is nothing to record there, and the
    // source's record stays with a source that is still there.
    return source.exists || moveRecord();
  }
  const RecordState atTarget = catalogue.FileRecordState(deviceName_, pcPath, nullptr);
  if (atTarget == RecordState::kRefused) return false;
  if (atTarget == RecordState::kMatchesCopy) return true;  // recorded since
  if (source.exists) {
    const RecordState atSource = catalogue.FileRecordState(deviceName_, oldPcPath, nullptr);
    if (atSource == RecordState::kRefused) return false;
    if (atSource == RecordState::kMatchesCopy) {
      // The source's record tells a copy that is there: it stays, and the copy one level up
      // gets its own, the source's facts when it is the same copy.
      if (SameCopy(source, target)) return catalogue.CopyFileRecord(deviceName_, oldPcPath, pcPath);
      return state == nullptr || RecordRepair(*state, catalogue).ReconcileTree(pcPath);
    }
  }
  return moveRecord();
}

int RecoveryJournal::ReplayRecoveryJournal(CatalogueRecords& catalogue, const EngineState* state) const {
  LONG kept = 0;
  RecoveryEntry entry;
  LONG index = 0;
  for (; ReadRecoveryEntry(index, &entry); ++index) {
    if (Apply(entry, catalogue, state)) {
      DeleteRecoveryEntry(index);
      continue;
    }
    // Refused: the entry stays for the next run, after the ones kept before it. It is written
    // at its new index before the old one goes, so an interruption can repeat it but not lose it.
    if (kept != index) {
      WriteRecoveryEntry(kept, entry);
      DeleteRecoveryEntry(index);
    }
    ++kept;
  }
  return static_cast<int>(index);
}

}  // namespace dab::engine

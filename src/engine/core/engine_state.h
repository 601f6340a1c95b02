#pragma once
// Everything one engine object holds: the settings of the current handset, the device link and
// the router socket, the exclusion list, the session lists that the scan fills and the run
// consumes, the progress figures and the last handset reply. The engine's operations (settings,
// scan, run, transfer, archive levels) are functions over this state, each in its own file;
// CQDBKSimpleBackupProcess owns one EngineState and its interface methods call them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/core/event_sink.h"
#include "engine/core/exclusion_list.h"
#include "engine/core/file_entry.h"
#include "engine/core/file_list.h"
#include "engine/protocol/handset_protocol.h"
#include "engine/settings/settings.h"
#include "interfaces/device_link.h"
#include "interfaces/router_socket.h"
#include "interfaces/simple_backup_process.h"
#include "platform/base/com_ptr.h"
#include "platform/files/data_folder_hold.h"
#include "platform/files/pc_files.h"

namespace dab::catalogue {
class CBackupCatalogue;
}

namespace dab::engine {

// The catalogue operations object is created by the run, which supplies its deleter, so that
// this state does not depend on the catalogue's declarations.
using CataloguePtr = std::unique_ptr<catalogue::CBackupCatalogue, void (*)(catalogue::CBackupCatalogue*)>;

// The settings (EngineSettings: DeviceName, DataPath, NumArchiveLevels, AutoEnable) are reloaded
// by LoadSettings.
struct EngineState : EngineSettings {
  EngineState() = default;
  EngineState(const EngineState&) = delete;
  EngineState& operator=(const EngineState&) = delete;

  ExclusionRules ExclusionList;  // lines of the PC exclusion file and of the handset's
  std::u16string HandsetVersion;  // first line of the handset's version file, line end included
  LONG OperationStatus = 0;       // error of the drive scan or transfer exchange that ran last
  std::size_t NextCopyIndex = 0;  // CopyList position of the next batched transfer
  LONG AutoEnableSuspended = 0;   // 1 when BeginSession switched AutoEnable off
  CataloguePtr Catalogue{nullptr, nullptr};
  ComPtr<IDeviceLink> DeviceLink;
  ComPtr<CQDBKInfo> EventSink;
  ComPtr<IBackupProgress> ProgressSink;
  LONG StageFlag = 0;             // 0 while a scan or the archiving stage runs, 1 from the copy stage on

  WORD ConfigurationLevel = 0;

  // One single-letter text per drive chosen for the scan, and its folder name at the same index.
  std::vector<std::u16string> DriveLetters;
  std::vector<std::u16string> DriveNames;

  FileList CopyList;
  FileList ArchiveList;
  FileList RemovalList;
  std::size_t ProblemIndex = 0;   // position of the problem enumeration in CopyList
  LONG CancelFlag = 0;            // non-zero when the application asked to stop
  // Set when the run left a temporary of its own in the data folder that it could not delete:
  // the run's mark stays, so that the next run walks the data folder and deletes it.
  bool TemporariesLeft = false;

  std::u16string CurrentDevicePath;
  std::u16string CurrentPcPath;
  DWORD BytesPerSecond = 0;
  std::int64_t BytesToCopy = 0;
  std::int64_t BytesCopied = 0;
  LONG FilesCopied = 0;
  DWORD PreviousBaudRate = 0;
  LONG CurrentBaudRate = 0;       // filled by ScanDevice
  DWORD SingleFileSize = 0;

  std::size_t CurrentDriveIndex = 0;
  files::File CurrentFileHandle;  // closed when the engine goes away
  DWORD BytesLeftInFile = 0;
  DWORD RunningChecksum = 0;      // wrapping sum of the current file's bytes

  ComPtr<ImRouterSock> RouterSocket;
  HandsetReply Reply;

  FileList HandsetEmptyFolders;
  FileList PcEmptyFolders;
  FileList FoldersToRemove;
  FileList FoldersToCreate;
  // The PC folders this run has put copies in and whose empty-folder record, if they had one, is
  // gone (each looked at once per run).
  std::unordered_set<std::u16string> FoldersHoldingCopies;

  // The data folder, held by this session from ScanDevice (or RunBackup) to ClearSession.
  files::DataFolderHold Hold;
  // Holds DataPath for this session (made when missing): 0, or the Win32 error of Hold.Take
  // (ERROR_LOCK_VIOLATION while another session holds it).
  LONG HoldDataFolder();

  void ClearSessionLists();
  // The progress sink's OnProgress with the address of CancelFlag, when a sink is set.
  void ReportProgress(const char16_t* text1, const char16_t* text2, LONG value, LONG percent);
};

}  // namespace dab::engine

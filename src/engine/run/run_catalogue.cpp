#include "engine/run/run_catalogue.h"

#include "catalogue/backup_catalogue.h"
#include "engine/core/engine_state.h"

namespace dab::engine {
namespace {

void DeleteCatalogue(catalogue::CBackupCatalogue* catalogue) { delete catalogue; }

}  // namespace

std::u16string CatalogueFolder(const EngineState& state) {
  std::u16string folder = state.DataPath;
  if (folder.empty() || folder.back() != u'\\') folder += u'\\';
  folder += u"backup";
  return folder;
}

catalogue::CBackupCatalogue& NewCatalogue(EngineState& state) {
  state.Catalogue = CataloguePtr(new catalogue::CBackupCatalogue, &DeleteCatalogue);
  return *state.Catalogue;
}

catalogue::CBackupCatalogue& CurrentCatalogue(EngineState& state) {
  if (state.Catalogue) return *state.Catalogue;
  catalogue::CBackupCatalogue& catalogue = NewCatalogue(state);
  catalogue.OpenCatalogue(CatalogueFolder(state), state.DeviceName);
  return catalogue;
}

bool RunCatalogue::AddFileRecord(std::u16string_view pcPath, std::u16string_view handsetPath,
                                 std::u16string_view deviceName, std::u16string_view fileType, LONG checksum,
                                 std::u16string_view versionText) {
  return catalogue_.AddFileRecord(pcPath, handsetPath, deviceName, fileType, checksum, versionText);
}

bool RunCatalogue::CopyFileRecord(std::u16string_view deviceName, std::u16string_view pcPath,
                                  std::u16string_view newPcPath) {
  return catalogue_.CopyFileRecord(deviceName, pcPath, newPcPath);
}

bool RunCatalogue::MoveFileRecord(std::u16string_view deviceName, std::u16string_view pcPath,
                                  std::u16string_view newPcPath) {
  return catalogue_.MoveFileRecord(deviceName, pcPath, newPcPath);
}

bool RunCatalogue::RemoveFileRecord(std::u16string_view deviceName, std::u16string_view pcPath) {
  return catalogue_.RemoveFileRecord(deviceName, pcPath);
}

}  // namespace dab::engine

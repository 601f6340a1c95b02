#pragma once
// ImRouterSock: the byte channel to the handset's backup program, and the name look-ups that
// give its class, interface and program ids (on Windows, CracDlr.dll's ordinals 1, 3 and 6).

#include <optional>
#include <string_view>

#include "platform/base/unknown.h"

inline constexpr CLSID CLSID_mRouterSock = dab::MakeGuid("{DA100070-B417-4DBE-A13A-AB798F48E4FD}");
inline constexpr IID IID_ImRouterSock = dab::MakeGuid("{DA000070-B417-4DBE-A13A-AB798F48E4FD}");
inline constexpr GUID PROGID_m_BACKUPPRO = dab::MakeGuid("{DA200071-B417-4DBE-A13A-AB798F48E4FD}");

struct ImRouterSock : IUnknown {
  static constexpr IID kIid = IID_ImRouterSock;
  // With a null buffer and size 0, *count receives the size of the pending reply. Otherwise up to
  // `size` bytes of the pending reply are copied and *count says how many.
  virtual HRESULT DAB_COM_CALL Read(BYTE* buffer, ULONG size, ULONG* count) = 0;              // 3
  virtual HRESULT DAB_COM_CALL Write(const BYTE* data, ULONG size, ULONG* count) = 0;         // 4
  virtual HRESULT DAB_COM_CALL SelectProgram(const GUID& programId) = 0;                      // 5

 protected:
  ~ImRouterSock() = default;
};

namespace dab {

// "mRouterSock" → CLSID_mRouterSock.
inline std::optional<CLSID> LookupClassId(std::string_view name) {
  if (name == "mRouterSock") return CLSID_mRouterSock;
  return std::nullopt;
}
// "ImRouterSock" → IID_ImRouterSock.
inline std::optional<IID> LookupInterfaceId(std::string_view name) {
  if (name == "ImRouterSock") return IID_ImRouterSock;
  return std::nullopt;
}
// "m_BACKUPPRO" → the backup program's id.
inline std::optional<GUID> LookupProgramId(std::string_view name) {
  if (name == "m_BACKUPPRO") return PROGID_m_BACKUPPRO;
  return std::nullopt;
}

}  // namespace dab

#pragma once
// The ole32 and kernel32 calls of the COM layer, under neutral names and types. Class and
// interface ids are passed as pointers to their 16 bytes (the layout of GUID on both sides);
// results are HRESULTs.

#include <cstdint>
#include <string>

namespace dab::win32 {

std::int32_t CoInitialize();
void CoUninitialize();
std::int32_t CoGetClassObject(const void* clsid, std::uint32_t context, const void* iid, void** object);
std::int32_t CoCreateInstance(const void* clsid, void* outer, std::uint32_t context, const void* iid, void** object);
std::int32_t CLSIDFromProgID(const std::u16string& progId, void* clsid);
std::int32_t CoRegisterClassObject(const void* clsid, void* factory, std::uint32_t context, std::uint32_t flags,
                                   std::uint32_t* token);
std::int32_t CoRevokeClassObject(std::uint32_t token);
void CoFreeUnusedLibraries();

// Libraries: loading (a reference that is never given up), entry points and the path of the
// library that holds an address, in its short (8.3) form when the file system gives one.
void* LoadModule(const std::u16string& path, std::string* error);
void ReleaseModule(void* library);
void* ModuleEntry(void* library, const char* name);
std::u16string LibraryPathOf(const void* addressInside, bool shortForm);
// The system's message for a Win32 error number, in English where it can.
std::string ErrorMessage(std::uint32_t error);

}  // namespace dab::win32

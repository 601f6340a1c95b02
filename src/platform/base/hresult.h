/*
 * Defines status codes as signed 32-bit numbers whose top bit marks failure, so the tests need
 * only look at the sign. Codes are written as unsigned hex and converted by MakeHResult, and Win32
 * error numbers are folded into the same range.
 */
#pragma once
// COM status codes (HRESULT) and the tests on them.

#include <cstdint>

#include "platform/base/win_types.h"

using HRESULT = std::int32_t;

// Wraps modulo 2^32: 0x80004005 becomes -2147467259.
constexpr HRESULT MakeHResult(std::uint32_t bits) { return static_cast<HRESULT>(bits); }

inline constexpr HRESULT S_OK = 0;
// Positive, so SUCCEEDED accepts it; code that must tell it from S_OK has to compare with the
// value itself.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002u);
inline constexpr HRESULT E_POINTER = MakeHResult(0x80004003u);
inline constexpr HRESULT E_ABORT = MakeHResult(0x80004004u);
inline constexpr HRESULT E_FAIL = MakeHResult(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFFu);
inline constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005u);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154u);
inline constexpr HRESULT REGDB_E_READREGDB = MakeHResult(0x80040150u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = MakeHResult(0x800401F0u);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeHResult(0x8004F0FFu);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeHResult(0x800401F9u);
inline constexpr HRESULT MK_E_UNAVAILABLE = MakeHResult(0x800401E3u);
inline constexpr HRESULT RPC_E_CHANGED_MODE = MakeHResult(0x80010106u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// HRESULT_FROM_WIN32: a Win32 error number as a failure HRESULT (0 stays S_OK).
constexpr HRESULT HResultFromWin32(DWORD error) {
  // Error 5 becomes 0x80070005, equal to E_ACCESSDENIED. Only the low 16 bits of the number
  // survive.
  return error == 0 ? S_OK : MakeHResult((error & 0xFFFFu) | 0x80070000u);
}

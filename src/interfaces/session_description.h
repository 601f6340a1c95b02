#pragma once
// The exports of the engine library beside its class factory that describe an engine's session
// (found through CoGetServerExport by these names). All answer E_INVALIDARG for an engine that
// the library did not make.
//
//   DabackupDescribeSession         the whole session as JSON, its lists included (UTF-16 text in
//                                   a new BSTR that the caller frees)
//   DabackupDescribeSessionSummary  the same without the lists: their sizes instead, so its cost
//                                   does not grow with them
//   DabackupVisitSessionList        the entries of one list, one at a time, each as a JSON object
//                                   in UTF-8 handed to the caller's visitor (valid only during the
//                                   call); the first failing result of the visitor stops the walk
//                                   and is returned. E_INVALIDARG for a list name it does not know.

#include <cstddef>

#include "interfaces/simple_backup_process.h"
#include "platform/base/bstr.h"

inline constexpr char kDescribeSessionExport[] = "DabackupDescribeSession";
inline constexpr char kDescribeSessionSummaryExport[] = "DabackupDescribeSessionSummary";
inline constexpr char kVisitSessionListExport[] = "DabackupVisitSessionList";

// DabackupVisitSessionList's flags: only the entries with a problem (kind not 0) or refused by
// the scan.
inline constexpr DWORD kVisitProblemsOnly = 1;

using DabackupDescribeSessionFn = HRESULT (DAB_COM_CALL*)(ISimpleBackupProcess* engine, BSTR* json);
using DabackupEntryVisitor = HRESULT (*)(void* context, const char* json, std::size_t length);
using DabackupVisitSessionListFn = HRESULT (DAB_COM_CALL*)(ISimpleBackupProcess* engine, const char* list, DWORD flags,
                                               DabackupEntryVisitor visit, void* context);

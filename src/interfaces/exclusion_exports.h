#pragma once
// The exports of the engine library beside its class factory for exclusions of a person's own
// (found through CoGetServerExport by these names). Both answer E_INVALIDARG for an engine that
// the library did not make.
//
//   DabackupAppendExclusions       appends the lines of a list a person wrote (UTF-8, '#' comment
//                                  lines, '/' read as '\') to the engine's exclusion list, after
//                                  the lists it read when it was made and before the handset's;
//                                  `list` names where they come from (a file, "--exclude").
//                                  Call it before ScanDevice.
//   DabackupVisitExclusionProblems the entries of the lists of this computer that can match
//                                  nothing, one at a time, each as a JSON object in UTF-8
//                                  ({"list", "line", "entry", "reason"}) handed to the visitor
//                                  (valid only during the call); the first failing result of the
//                                  visitor stops the walk and is returned.

#include <cstddef>

#include "interfaces/simple_backup_process.h"

inline constexpr char kAppendExclusionsExport[] = "DabackupAppendExclusions";
inline constexpr char kVisitExclusionProblemsExport[] = "DabackupVisitExclusionProblems";

using DabackupAppendExclusionsFn = HRESULT (DAB_COM_CALL*)(ISimpleBackupProcess* engine, const OLECHAR* list,
                                               const BYTE* content, std::size_t size);
using DabackupExclusionProblemVisitor = HRESULT (*)(void* context, const char* json, std::size_t length);
using DabackupVisitExclusionProblemsFn = HRESULT (DAB_COM_CALL*)(ISimpleBackupProcess* engine,
                                                     DabackupExclusionProblemVisitor visit, void* context);

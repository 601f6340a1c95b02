#pragma once
// XFileDetailsE: the one exception of the catalogue. It says what failed (m_nCode), why (the
// database's own error text, a fixed text, or nothing) and which catalogue file it concerns.
// Thrown by value and caught by reference.

#include <string>
#include <utility>

#include "platform/base/win_types.h"
#include "platform/sqlite/error.h"

namespace dab::catalogue {

enum XFileDetailsCode : LONG {
  XFD_ADD = 0,
  XFD_FIND = 1,
  XFD_UPDATE = 2,
  XFD_READ = 3,
  XFD_DELETE = 4,
  // 5 is not used.
  XFD_CREATE_DATABASE = 6,
  XFD_DELETE_DATABASE = 7,
  XFD_CREATE_TABLES = 8,
  XFD_CREATE_STORES = 9,
};

class XFileDetailsE {
 public:
  XFileDetailsE(LONG code, std::u16string message, std::u16string database)
      : m_strMessage(std::move(message)), m_strDatabase(std::move(database)), m_nCode(code) {}
  virtual ~XFileDetailsE() = default;

  // "catalogue D:\Data\backup\Phone.mdb: adding a record failed: <message>" in UTF-8.
  std::string Describe() const;

  std::u16string m_strMessage;
  std::u16string m_strDatabase;
  LONG m_nCode;
  int m_nDatabaseResult = 0;  // SQLite's extended result code when the database failed
};

// The failure `code` of the database `database`, with SQLite's text and result code of `error`.
XFileDetailsE DatabaseFailure(LONG code, const sqlite::Error& error, std::u16string database);

}  // namespace dab::catalogue

/*
 * Turns a catalogue failure into one line of UTF-8 text, and a database error into the catalogue's
 * exception, whose UTF-16 message ends that line.
 */
#include "catalogue/xfile_details_e.h"

#include "catalogue/catalogue_text.h"
#include "platform/base/text.h"

namespace dab::catalogue {
namespace {

const char* WhatFailed(LONG code) {
  switch (code) {
    case XFD_ADD:
      return "adding to the catalogue failed";
    case XFD_FIND:
      return "no catalogue record has this key";
    case XFD_UPDATE:
      return "changing a catalogue record failed";
    case XFD_READ:
      return "reading a catalogue record failed";
    case XFD_DELETE:
      return "deleting a catalogue record failed";
    case XFD_CREATE_DATABASE:
      return "the catalogue file could not be created";
    case XFD_DELETE_DATABASE:
      return "the half-created catalogue file could not be deleted";
    case XFD_CREATE_TABLES:
      return "the catalogue tables could not be created";
    case XFD_CREATE_STORES:
      return "the catalogue stores could not be created";
    // Code 5 and values outside the enum land here, so Describe always gets a phrase to append,
    // never null.
    default:
      return "catalogue failure";
  }
}

}  // namespace

std::string XFileDetailsE::Describe() const {
  std::string text = "catalogue " + text::ToUtf8Lossy(m_strDatabase) + ": " + WhatFailed(m_nCode);
  // Without a message no colon trails: XFD_FIND on a.mdb gives "catalogue a.mdb: no catalogue
  // record has this key".
  if (!m_strMessage.empty()) text += ": " + text::ToUtf8Lossy(m_strMessage);
  return text;
}

XFileDetailsE DatabaseFailure(LONG code, const sqlite::Error& error, std::u16string database) {
  XFileDetailsE failure(code, FromDatabaseText(error.what()), std::move(database));
  // The constructor takes no result code; without this assignment the field would keep its default
  // 0.
  failure.m_nDatabaseResult = error.code();
  return failure;
}

}  // namespace dab::catalogue

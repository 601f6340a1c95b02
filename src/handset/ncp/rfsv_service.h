#pragma once
// The handset's side of the remote file service, over a handset source: what the simulator
// answers to each request of one connection (its open files and folders are that connection's).
// It keeps the handset's clock (local time at a fixed offset from UTC) and tells a file's UIDs
// from its first bytes, as the handset's file server does.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "handset/handset_source.h"
#include "handset/ncp/rfsv_protocol.h"

namespace dab::handset::ncp {

class RfsvService {
 public:
  RfsvService(HandsetSource* source, int utcOffsetMinutes) : source_(source), offsetMinutes_(utcOffsetMinutes) {}

  // The response to one request frame (command, serial, fields).
  Bytes Answer(std::span<const std::uint8_t> request);

 private:
  struct OpenFolder {
    std::vector<RfsvEntry> entries;
    std::size_t next = 0;
  };

  std::int32_t Handle(std::uint16_t command, std::span<const std::uint8_t> fields, ByteWriter& out);
  std::int32_t OpenDir(std::span<const std::uint8_t> fields, ByteWriter& out);
  std::int32_t ReadDir(std::span<const std::uint8_t> fields, ByteWriter& out);
  std::int32_t DriveList(ByteWriter& out);
  std::int32_t DriveInfo(std::span<const std::uint8_t> fields, ByteWriter& out);
  std::int32_t Entry(std::span<const std::uint8_t> fields, ByteWriter& out);
  std::int32_t OpenFile(std::span<const std::uint8_t> fields, ByteWriter& out);
  std::int32_t ReadFile(std::span<const std::uint8_t> fields, ByteWriter& out);
  std::int32_t Close(std::span<const std::uint8_t> fields);
  std::int32_t SetAttributes(std::span<const std::uint8_t> fields);
  std::int32_t SetModified(std::span<const std::uint8_t> fields);
  std::int32_t Attributes(std::span<const std::uint8_t> fields, ByteWriter& out);
  // CREATE_FILE (`replace` false: refused when the name is taken) and REPLACE_FILE.
  std::int32_t NewFile(std::span<const std::uint8_t> fields, bool replace, ByteWriter& out);
  std::int32_t WriteFile(std::span<const std::uint8_t> fields);
  std::int32_t Rename(std::span<const std::uint8_t> fields);
  // DELETE, MK_DIR_ALL and RM_DIR: one name, one source operation.
  std::int32_t OnName(std::span<const std::uint8_t> fields, bool folder,
                      HandsetStatus (HandsetSource::*operation)(const HandsetPath&));
  std::int32_t Modified(std::span<const std::uint8_t> fields, ByteWriter& out);

  RfsvEntry Describe(const HandsetPath& path, const EntryInfo& info);

  HandsetSource* source_;
  int offsetMinutes_;
  std::uint32_t nextHandle_ = 1;
  std::map<std::uint32_t, OpenFolder> folders_;
  std::map<std::uint32_t, std::unique_ptr<SourceFile>> files_;
  std::map<std::uint32_t, std::unique_ptr<SourceSink>> sinks_;
};

// The handset's procedure service, as far as a client asks when it connects: the owner's
// details and the machine's type; anything else is not supported.
Bytes AnswerProcedureCall(std::span<const std::uint8_t> request);

}  // namespace dab::handset::ncp

/*
 * Builds file-service calls as frames of fields, passes them to Request and checks the shape of an
 * answer before taking values from it. Request connects when the link is down, numbers the call
 * and matches the response by that number; a mismatch or a failed exchange drops the link. An
 * answer whose fields have the wrong shape becomes kEpocGeneral and leaves the link up. The class
 * takes no lock, so its callers must let one call finish before the next begins, as NcpSource does
 * with its mutex.
 */
#include "handset/ncp/rfsv_client.h"

#include <algorithm>

#include "handset/ncp/epoc_errors.h"

namespace dab::handset::ncp {

void WriteName(ByteWriter& out, const std::string& name) {
  out.U16(static_cast<std::uint16_t>(name.size()));
  out.Raw(std::span(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
}

// Runs on a socket that is not yet the client's own: Connect moves it into socket_ only when this
// succeeds, so a refused link leaves the client disconnected. The info question comes first, as
// its answer tells a missing or unsuitable handset apart before the file service is asked for.
std::int32_t RfsvClient::Handshake(NcpSocket& socket, std::string* error, ConnectProblem* problem) {
  auto fail = [&](ConnectProblem kind, const std::string& why) {
    if (error) *error = why;
    if (problem) *problem = kind;
    return kind == ConnectProblem::kNoHandset ? kEpocNotReady : kEpocCouldNotConnect;
  };
  const std::string where = "ncpd at " + address_.host + ":" + std::to_string(address_.port);
  Bytes answer;
  if (!socket.Send(std::string_view(kInfoCommand)) || !socket.Receive(&answer))
    return fail(ConnectProblem::kNoDaemon, where + " does not answer");
  const std::string info = FrameText(answer);
  if (info.starts_with("No Psion"))
    return fail(ConnectProblem::kNoHandset, where + " has no handset connected: check the cable and that the "
                                                    "handset is on and its remote link is enabled");
  if (!info.starts_with(kEpocHandset))
    return fail(ConnectProblem::kWrongHandset, where + " is linked to a handset this backup does not serve (\"" +
                                                   info + "\"; a 32-bit EPOC handset is needed)");
  if (!socket.Send(std::string_view(kFileService)) || !socket.Receive(&answer) || FrameText(answer) != kConnected)
    return fail(ConnectProblem::kNoHandset, where + ": the handset's file service did not accept the connection");
  return kEpocNone;
}

std::int32_t RfsvClient::Connect(std::string* error, ConnectProblem* problem) {
  if (problem) *problem = ConnectProblem::kNone;
  Drop();
  auto socket = NcpSocket::Connect(address_.host, address_.port, error);
  if (!socket) {
    if (problem) *problem = ConnectProblem::kNoDaemon;
    if (error) *error += ": is ncpd running?";
    return kEpocCouldNotConnect;
  }
  if (const std::int32_t status = Handshake(*socket, error, problem); status != kEpocNone) return status;
  socket_ = std::move(*socket);
  serial_ = 0;
  return kEpocNone;
}

std::int32_t RfsvClient::Request(RfsvCommand command, std::span<const std::uint8_t> fields, Bytes* answer) {
  answer->clear();
  if (!socket_.IsOpen() && Connect() != kEpocNone) return kEpocDisconnected;
  ByteWriter out;
  out.Reserve(4 + fields.size());
  out.U16(command);
  // Wraps from 65535 to 0, which does not matter because the number is compared only with the
  // response to this one request.
  const std::uint16_t serial = serial_++;
  out.U16(serial);
  out.Raw(fields);
  ++requests_;
  Bytes response;
  if (!socket_.Send(std::span<const std::uint8_t>(out.View())) || !socket_.Receive(&response)) {
    // A response arriving after a timeout would otherwise be read as the answer to the next
    // request.
    Drop();
    return kEpocDisconnected;
  }
  // The 8 covers the two 4-byte frame lengths: a Close of 8 bytes with an 8-byte response adds 24.
  bytes_ += 8 + out.Size() + response.size();
  // A response that is not this request's is a link out of step: it is dropped.
  if (response.size() < 8 || LoadU16(response, 0) != kResponse || LoadU16(response, 2) != serial) {
    Drop();
    return kEpocDisconnected;
  }
  // A response is the 16-bit kResponse, the 16-bit serial, the 32-bit status and then the
  // command's own fields from byte 8. The fields are handed over even when the status is an error.
  const auto status = static_cast<std::int32_t>(LoadU32(response, 4));
  answer->assign(response.begin() + 8, response.end());
  return status;
}

std::optional<std::uint32_t> RfsvClient::Speed() {
  if (!socket_.IsOpen() && Connect() != kEpocNone) return std::nullopt;
  Bytes answer;
  // Uses the same socket as the file requests but goes around Request, so it has no serial and is
  // not counted in requests_ or bytes_.
  if (!socket_.Send(std::string_view(kSpeedCommand)) || !socket_.Receive(&answer)) {
    Drop();
    return std::nullopt;
  }
  // The answer is a zero byte and then the speed in 32 bits; another shape gives nothing but keeps
  // the link.
  if (answer.size() != 5 || answer[0] != 0) return std::nullopt;
  return LoadU32(answer, 1);
}

std::int32_t RfsvClient::DriveList(std::array<bool, 26>* present) {
  Bytes answer;
  const std::int32_t status = Request(kGetDriveList, {}, &answer);
  if (status != kEpocNone) return status;
  if (answer.size() != 26) return kEpocGeneral;
  for (std::size_t i = 0; i < 26; ++i) (*present)[i] = answer[i] != 0;
  return kEpocNone;
}

std::int32_t RfsvClient::DriveInfo(char letter, RfsvDrive* drive) {
  ByteWriter out;
  // Drives are numbered from A: 'C' is sent as 2.
  out.U32(static_cast<std::uint32_t>(letter - 'A'));
  Bytes answer;
  const std::int32_t status = Request(kDriveInfo, out.View(), &answer);
  if (status != kEpocNone) return status;
  // The fixed part fills 40 bytes, so an answer of exactly 40 passes and gives an empty name.
  if (answer.size() < 40) return kEpocGeneral;
  drive->mediaType = LoadU32(answer, 0);
  drive->driveAttributes = LoadU32(answer, 8);
  drive->mediaAttributes = LoadU32(answer, 12);
  drive->uid = LoadU32(answer, 16);
  // Two halves, the low one first: a low half of 0 and a high half of 1 make 4294967296 bytes.
  drive->size = LoadU32(answer, 20) | (std::uint64_t{LoadU32(answer, 24)} << 32);
  drive->free = LoadU32(answer, 28) | (std::uint64_t{LoadU32(answer, 32)} << 32);
  // The name runs to the end of the answer (its length at 36 is not always given).
  drive->name.assign(reinterpret_cast<const char*>(answer.data() + 40), answer.size() - 40);
  if (const std::size_t nul = drive->name.find('\0'); nul != std::string::npos) drive->name.resize(nul);
  return kEpocNone;
}

std::int32_t RfsvClient::ReadFolder(const std::string& folder, std::vector<RfsvEntry>* entries) {
  entries->clear();
  ByteWriter open;
  open.U32(kEpocHidden | kEpocSystem | kEpocDirectory | kEpocGetUids);
  WriteName(open, folder);
  Bytes answer;
  std::int32_t status = Request(kOpenDir, open.View(), &answer);
  if (status != kEpocNone) return status;
  if (answer.size() != 4) return kEpocGeneral;
  const std::uint32_t handle = LoadU32(answer, 0);
  ByteWriter read;
  read.U32(handle);
  for (;;) {
    status = Request(kReadDir, read.View(), &answer);
    if (status != kEpocNone) break;
    std::size_t offset = 0;
    // One answer may hold several entries; a rest of 16 bytes or fewer is passed over. The
    // subtraction is unsigned, so ReadEntry must not leave offset beyond the end of the answer.
    while (answer.size() - offset > 16) {
      auto entry = ReadEntry(answer, &offset);
      if (!entry) {
        status = kEpocGeneral;
        break;
      }
      entries->push_back(std::move(*entry));
    }
    if (status != kEpocNone) break;
  }
  // On a lost link the handle is gone, and a Close would only make Request connect again. Its
  // result is ignored so that status still holds why the loop ended.
  if (status != kEpocDisconnected) Close(handle);
  // Running out of entries is the normal end. After another error, the entries read so far stay in
  // the vector.
  return status == kEpocEndOfFile ? kEpocNone : status;
}

std::int32_t RfsvClient::Entry(const std::string& path, RfsvEntry* entry) {
  ByteWriter out;
  WriteName(out, path);
  Bytes answer;
  const std::int32_t status = Request(kRemoteEntry, out.View(), &answer);
  if (status != kEpocNone) return status;
  std::size_t offset = 0;
  auto read = ReadEntry(answer, &offset);
  if (!read) return kEpocGeneral;
  *entry = std::move(*read);
  return kEpocNone;
}

std::int32_t RfsvClient::OpenForReading(const std::string& path, std::uint32_t* handle) {
  ByteWriter out;
  out.U32(kShareReaders | kBinary);
  WriteName(out, path);
  Bytes answer;
  const std::int32_t status = Request(kOpenFile, out.View(), &answer);
  if (status != kEpocNone) return status;
  if (answer.size() != 4) return kEpocGeneral;
  *handle = LoadU32(answer, 0);
  return kEpocNone;
}

std::int32_t RfsvClient::Read(std::uint32_t handle, std::uint32_t length, Bytes* data) {
  ByteWriter out;
  out.U32(handle);
  out.U32(length);
  const std::int32_t status = Request(kReadFile, out.View(), data);
  // NcpFile::Read copies the whole answer into space for length bytes, so a longer one must be
  // refused here.
  if (status == kEpocNone && data->size() > length) return kEpocGeneral;
  return status;
}

std::int32_t RfsvClient::Close(std::uint32_t handle) {
  ByteWriter out;
  out.U32(handle);
  Bytes answer;
  return Request(kCloseHandle, out.View(), &answer);
}

std::int32_t RfsvClient::Replace(const std::string& path, std::uint32_t* handle) {
  ByteWriter out;
  out.U32(kBinary | kShareExclusive | kReadWrite);
  WriteName(out, path);
  Bytes answer;
  const std::int32_t status = Request(kReplaceFile, out.View(), &answer);
  if (status != kEpocNone) return status;
  if (answer.size() != 4) return kEpocGeneral;
  *handle = LoadU32(answer, 0);
  return kEpocNone;
}

std::int32_t RfsvClient::Write(std::uint32_t handle, std::span<const std::uint8_t> data) {
  Bytes answer;
  // Data of two and a half chunks goes out in three requests; empty data sends none and succeeds.
  // A failure midway leaves the earlier parts written.
  for (std::size_t done = 0; done < data.size();) {
    const std::size_t part = std::min<std::size_t>(data.size() - done, kReadChunk);
    ByteWriter out;
    out.U32(handle);
    out.Raw(data.subspan(done, part));
    if (const std::int32_t status = Request(kWriteFile, out.View(), &answer); status != kEpocNone) return status;
    done += part;
  }
  return kEpocNone;
}

std::int32_t RfsvClient::Rename(const std::string& from, const std::string& to) {
  ByteWriter out;
  // The names follow each other without a separator; the length before each marks where it ends.
  WriteName(out, from);
  WriteName(out, to);
  Bytes answer;
  return Request(kRename, out.View(), &answer);
}

std::int32_t RfsvClient::Delete(const std::string& path) {
  ByteWriter out;
  WriteName(out, path);
  Bytes answer;
  return Request(kDelete, out.View(), &answer);
}

std::int32_t RfsvClient::MakeFolders(const std::string& folder) {
  ByteWriter out;
  WriteName(out, folder);
  Bytes answer;
  return Request(kMakeFolders, out.View(), &answer);
}

std::int32_t RfsvClient::RemoveFolder(const std::string& folder) {
  ByteWriter out;
  WriteName(out, folder);
  Bytes answer;
  return Request(kRemoveFolder, out.View(), &answer);
}

std::int32_t RfsvClient::SetAttributes(const std::string& path, std::uint32_t set, std::uint32_t clear) {
  ByteWriter out;
  out.U32(set);
  out.U32(clear);
  WriteName(out, path);
  Bytes answer;
  return Request(kSetAttributes, out.View(), &answer);
}

std::int32_t RfsvClient::SetModified(const std::string& path, std::uint64_t handsetTime) {
  ByteWriter out;
  // Low half first: 0x0000000100000002 goes out as 2 and then 1.
  out.U32(static_cast<std::uint32_t>(handsetTime));
  out.U32(static_cast<std::uint32_t>(handsetTime >> 32));
  WriteName(out, path);
  Bytes answer;
  return Request(kSetModified, out.View(), &answer);
}

}  // namespace dab::handset::ncp

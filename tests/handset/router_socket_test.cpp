/*
 * Drives the handset through its COM socket, as a client would, instead of calling the backup
 * program directly. A program must be selected before anything is written; each written request
 * then leaves one reply that can be read in pieces. The first tests use a socket opened by the
 * fixture, with or without planned faults. The later ones register the classes and create the
 * objects by class id, with the folder and faults given in code or taken from the environment.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "handset/class_registration.h"
#include "link_fixture.h"
#include "platform/com/com_runtime.h"
#include "protocol_reader.h"

namespace dab::test {
namespace {

// Sends one request and reads its reply the way the engine does: the size first, then the
// bytes, here in parts of `part` bytes.
handset::Bytes Exchange(ImRouterSock* socket, const handset::Bytes& request, ULONG part = 1 << 20) {
  ULONG count = 0;
  EXPECT_EQ(socket->Write(request.data(), static_cast<ULONG>(request.size()), &count), S_OK);
  EXPECT_EQ(count, request.size());
  ULONG size = 0;
  // A null buffer with a count of 0 consumes nothing and reports how many bytes are waiting.
  EXPECT_EQ(socket->Read(nullptr, 0, &size), S_OK);
  handset::Bytes reply(size);
  std::size_t at = 0;
  while (at < size) {
    ULONG got = 0;
    EXPECT_EQ(socket->Read(reply.data() + at, std::min<ULONG>(part, static_cast<ULONG>(size - at)), &got), S_OK);
    // Ends the loop if the socket stops delivering, which would otherwise spin forever; the size
    // check below then reports the bytes still waiting.
    if (got == 0) break;
    at += got;
  }
  // Starts at 99 so that the 0 expected below must come from the socket.
  ULONG left = 99;
  socket->Read(nullptr, 0, &left);
  EXPECT_EQ(left, 0u);
  return reply;
}

class RouterSocket : public LinkFixture {};

TEST_F(RouterSocket, CarriesRequestsToTheBackupProgramAndRepliesInParts) {
  builder_.File("C/Documents/a.txt", "abc");
  Open();
  const handset::Bytes begin = handset::EncodeBeginSession();
  ULONG count = 0;
  EXPECT_EQ(socket_->Write(begin.data(), 2, &count), E_UNEXPECTED);  // no program chosen yet
  // A class id that names no program is refused, and the valid selection after it still works.
  EXPECT_EQ(socket_->SelectProgram(CLSID_DeviceLink), E_INVALIDARG);
  ASSERT_EQ(socket_->SelectProgram(*LookupProgramId("m_BACKUPPRO")), S_OK);
  // Eight zero bytes are a whole reply: status 0 and payload length 0.
  EXPECT_EQ(Exchange(socket_.Get(), begin), handset::Bytes(8, 0));
  const handset::Bytes whole = Exchange(socket_.Get(), handset::EncodeListDriveRequest({u"C:\\"}));
  const handset::Bytes inParts = Exchange(socket_.Get(), handset::EncodeListDriveRequest({u"C:\\"}), 3);
  EXPECT_EQ(inParts, whole);
  auto listing = ParseListing(DecodeReply(whole)->payload);
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->Find(u"Documents\\a.txt")->size, 3u);
  auto fetched = DecodeReply(Exchange(socket_.Get(), handset::EncodeFetchFilesRequest({u"C:\\Documents\\a.txt"})));
  // Status 0, the length 3 in four bytes, then the contents.
  EXPECT_EQ(fetched->payload, (handset::Bytes{0, 3, 0, 0, 0, 'a', 'b', 'c'}));
  ULONG size = 1;
  // Null is accepted only with a count of 0, as a size query; asking for 4 bytes needs a buffer.
  EXPECT_EQ(socket_->Read(nullptr, 4, &size), E_POINTER);
}

TEST_F(RouterSocket, TruncatedReplyIsShorterOnTheWire) {
  builder_.File("C/a.txt", "abc");
  handset::FaultPlan faults;
  // The begin reply has 8 bytes, so a cut at 7 leaves even the header incomplete. The size query
  // reports the shortened length, and Exchange therefore ends normally.
  faults.truncateAt = 7;
  Open(faults);
  socket_->SelectProgram(PROGID_m_BACKUPPRO);
  EXPECT_EQ(Exchange(socket_.Get(), handset::EncodeBeginSession()).size(), 7u);
}

TEST_F(RouterSocket, PlannedDelayHoldsEveryReplyBack) {
  builder_.Folder("C");
  handset::FaultPlan faults;
  faults.replyDelay = std::chrono::milliseconds(30);
  Open(faults);
  socket_->SelectProgram(PROGID_m_BACKUPPRO);
  // The clock starts before the write, so the test holds whichever call does the waiting. Only a
  // lower bound is checked, because a busy machine may take longer.
  const auto start = std::chrono::steady_clock::now();
  Exchange(socket_.Get(), handset::EncodeBeginSession());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

// The engine's way: ids by name, objects by class id.
class Registered : public LinkFixture {
 protected:
  // A failed creation is recorded and an empty pointer returned, so callers that go on to use the
  // object should check it first.
  template <class T>
  ComPtr<T> Create(const CLSID& clsid) {
    ComPtr<T> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, T::kIid, object.PutVoid()), S_OK)
        << com::LastErrorText();
    return object;
  }
};

TEST_F(Registered, DeviceLinkAndSocketOfOneRegistrationShareOneHandset) {
  builder_.File("C/a.txt", "abc");
  handset::FaultPlan faults;
  // One exchange is enough to drop the link, which gives the test a change it can see from the
  // other object.
  faults.disconnectAfter = 1;
  auto registration = handset::RegisterFolderHandsetClasses(builder_.root(), faults);
  ASSERT_EQ(registration.status(), S_OK) << registration.error();
  auto socket = Create<ImRouterSock>(*LookupClassId("mRouterSock"));
  auto link = Create<IDeviceLink>(CLSID_DeviceLink);
  ASSERT_TRUE(socket && link);
  ImRouterSock* asked = nullptr;
  ASSERT_EQ(socket->QueryInterface(*LookupInterfaceId("ImRouterSock"), reinterpret_cast<void**>(&asked)), S_OK);
  // QueryInterface added a reference that this raw pointer does not give back by itself.
  asked->Release();
  const DWORD* state = nullptr;
  link->GetLinkState(&state);
  EXPECT_EQ(state[0], 1u);
  socket->SelectProgram(*LookupProgramId("m_BACKUPPRO"));
  Exchange(socket.Get(), handset::EncodeBeginSession());
  // The request went through the socket, yet the link object now reports 0 instead of 1. That can
  // only happen if both stand on the same handset.
  link->GetLinkState(&state);
  EXPECT_EQ(state[0], 0u);

  registration.Revoke();
  ComPtr<IDeviceLink> gone;
  // Revoking takes the class ids away, so a later creation must fail; the exact code is left open.
  EXPECT_TRUE(FAILED(CoCreateInstance(CLSID_DeviceLink, nullptr, CLSCTX_INPROC_SERVER, IID_IDeviceLink, gone.PutVoid())));
}

TEST_F(Registered, FolderAndFaultsComeFromTheEnvironmentWhenNotGiven) {
  builder_.File("C/a.txt", "abc");
  builder_.Folder("D");
  ::setenv("DABACKUP_HANDSET", builder_.root().c_str(), 1);
  ::setenv("DABACKUP_HANDSET_FAULTS", "listing=-18:D", 1);
  // Called without arguments, so both the folder and the fault plan have to come from the
  // variables set above.
  auto registration = handset::RegisterFolderHandsetClasses();
  ASSERT_EQ(registration.status(), S_OK) << registration.error();
  auto socket = Create<ImRouterSock>(CLSID_mRouterSock);
  socket->SelectProgram(PROGID_m_BACKUPPRO);
  EXPECT_EQ(DecodeReply(Exchange(socket.Get(), handset::EncodeListDriveRequest({u"D:\\"})))->status, -18);
  // The planned fault names drive D alone, and C must still list with status 0.
  EXPECT_EQ(DecodeReply(Exchange(socket.Get(), handset::EncodeListDriveRequest({u"C:\\"})))->status, 0);
  registration.Revoke();

  ::setenv("DABACKUP_HANDSET_FAULTS", "explode=1", 1);
  auto badPlan = handset::RegisterFolderHandsetClasses();
  EXPECT_EQ(badPlan.status(), E_INVALIDARG);
  // The message has to quote the faulty part of the plan, so a user can find it in the variable.
  EXPECT_NE(badPlan.error().find("explode=1"), std::string::npos) << badPlan.error();
  ::unsetenv("DABACKUP_HANDSET_FAULTS");
  ::setenv("DABACKUP_HANDSET", (builder_.root() / "nowhere").c_str(), 1);
  // The fault plan was unset first, which leaves the missing folder as the only possible cause.
  auto badFolder = handset::RegisterFolderHandsetClasses();
  EXPECT_EQ(badFolder.status(), E_INVALIDARG);
  EXPECT_NE(badFolder.error().find("does not exist"), std::string::npos) << badFolder.error();
  ::unsetenv("DABACKUP_HANDSET");
  auto none = handset::RegisterFolderHandsetClasses();
  // With neither variable set, the error must name the one to set.
  EXPECT_NE(none.error().find("DABACKUP_HANDSET"), std::string::npos) << none.error();
}

}  // namespace
}  // namespace dab::test

#include "trace/trace_client.h"

#include <atomic>
#include <new>
#include <utility>

#include "platform/base/bstr.h"
#include "platform/base/thread_slots.h"
#include "platform/com/com_runtime.h"
#include "platform/com/process_ids.h"

#ifndef DAB_BUILD_NUMBER
#define DAB_BUILD_NUMBER 0
#endif

namespace dab {
namespace {

// The thread slot: a platform TLS index, allocated while at least one client lives. Not a
// thread_local of this module's own: the engine's library is unloaded when it is no longer used,
// and a thread must not keep storage of a module that is gone. Creation and release run on one
// thread at a time (the engine's constructor and destructor, under the apartment model).
std::atomic<DWORD> g_slot{TLS_OUT_OF_INDEXES};
std::atomic<unsigned> g_liveClients{0};

TraceClient* SlotValue() {
  const DWORD slot = g_slot;
  return slot == TLS_OUT_OF_INDEXES ? nullptr : static_cast<TraceClient*>(TlsGetValue(slot));
}

std::u16string_view TextOrEmpty(const char16_t* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

}  // namespace

TraceClient::~TraceClient() {
  server_.Reset();
  if (comInitializedHere_) CoUninitialize();
}

HRESULT TraceClient::Bind() {
  if (CoInitialize(nullptr) == S_OK) comInitializedHere_ = true;
  HRESULT hr = BindThroughRunningObjectTable();
  if (FAILED(hr)) hr = CoCreateInstance(CLSID_TraceServer, nullptr, CLSCTX_LOCAL_SERVER, IID_ITraceServer, server_.PutVoid());
  if (FAILED(hr)) hr = CoCreateInstance(CLSID_TraceServer, nullptr, CLSCTX_ALL_LOCAL, IID_ITraceServer, server_.PutVoid());
  if (hr == S_OK) {
    // A server that leaves the preset value makes the threshold -1: nothing is sent.
    LONG level = -1;
    server_->GetLevel(&level);
    threshold_ = static_cast<std::int16_t>(level & 0xFFFF);
  }
  return hr;
}

HRESULT TraceClient::BindThroughRunningObjectTable() {
  ComPtr<IMoniker> name;
  HRESULT hr = CreateClassMoniker(CLSID_TraceServer, name.Put());
  if (FAILED(hr)) return hr;
  ComPtr<IRunningObjectTable> table;
  if (hr = GetRunningObjectTable(0, table.Put()); FAILED(hr)) return hr;
  ComPtr<IUnknown> running;
  if (hr = table->GetObject(name.Get(), running.Put()); FAILED(hr)) return hr;
  ComPtr<IClassFactory> factory;
  if (hr = running.As(&factory); FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, IID_ITraceServer, server_.PutVoid());
}

void TraceClient::Send(const TraceEvent& event) const {
  if (!server_ || event.level > threshold_) return;
  // An empty BSTR rather than null: a server need not know that null stands for empty.
  Bstr text1(TextOrEmpty(event.text1));
  Bstr text2(TextOrEmpty(event.text2));
  Bstr text3(TextOrEmpty(event.text3));
  server_->LogEvent(event.level, event.code, text1.Get(), text2.Get(), event.number1, event.number2, text3.Get());
}

LONG TraceClient::RegisterModule(std::u16string_view moduleName, LONG baseCode, LONG flag) const {
  if (!server_) return 1;
  // On Windows the client duplicates its thread handle into the server's process so that the
  // server can watch the thread. POSIX has no thread handle that another process could hold, so
  // the handle is always 0 ("none") and the thread id identifies the thread. The process id is
  // still asked, as the server may expect the call.
  LONG processId = 0;
  server_->GetProcessId(&processId);
  Bstr name(moduleName);
  return server_->RegisterModule(name.Get(), baseCode, TraceBuildNumber(), flag, 0,
                                 static_cast<LONG>(GetCurrentThreadId()));
}

LONG TraceBuildNumber() { return static_cast<std::int16_t>(DAB_BUILD_NUMBER & 0xFFFF); }

LONG CreateTraceClient() {
  if (g_liveClients == 0 && g_slot == TLS_OUT_OF_INDEXES) {
    g_slot = TlsAlloc();
    if (g_slot == TLS_OUT_OF_INDEXES) return ERROR_OUTOFMEMORY;
  }
  auto* client = new (std::nothrow) TraceClient;
  if (!client) return ERROR_OUTOFMEMORY;
  TraceClient* previous = SlotValue();
  if (!TlsSetValue(g_slot, client)) {
    delete client;
    return ERROR_OUTOFMEMORY;
  }
  // A second client on a thread replaces the first, which is deleted rather than left behind.
  if (previous) {
    delete previous;
  } else {
    ++g_liveClients;
  }
  return client->Bind();
}

LONG ReleaseTraceClient() {
  if (TraceClient* client = SlotValue()) {
    delete client;
    TlsSetValue(g_slot, nullptr);
    --g_liveClients;
  }
  if (g_liveClients == 0 && g_slot != TLS_OUT_OF_INDEXES) {
    TlsFree(g_slot);
    g_slot = TLS_OUT_OF_INDEXES;
  }
  return 0;
}

TraceClient* CurrentTraceClient() { return SlotValue(); }

unsigned LiveTraceClientCount() { return g_liveClients; }

void Trace(std::int16_t level, LONG code, const char16_t* text1, const char16_t* text2, LONG number1) {
  if (TraceClient* client = CurrentTraceClient()) client->Send({level, code, text1, text2, number1, 0, nullptr});
}

}  // namespace dab

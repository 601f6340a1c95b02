#pragma once
// A trace server that records what the trace client sends it, and a factory that hands it out.

#include <optional>
#include <string>
#include <vector>

#include "trace/trace_server_base.h"
#include "platform/base/bstr.h"

namespace dab::test {

struct RecordedText {
  bool present = false;  // the server received a BSTR, not a null pointer
  std::u16string text;
};

struct RecordedEvent {
  LONG level, code;
  RecordedText text1, text2;
  LONG number1, number2;
  RecordedText text3;
};

struct RecordedRegistration {
  std::u16string moduleName;
  LONG baseCode, buildNumber, flag, threadHandle, threadId;
};

class RecordingTraceServer final : public TraceServerBase {
 public:
  // level: what GetLevel answers; nothing: it leaves the value it was given.
  explicit RecordingTraceServer(std::optional<LONG> level) : level_(level) {}

  HRESULT RegisterModule(BSTR moduleName, LONG baseCode, LONG buildNumber, LONG flag, LONG threadHandle,
                         LONG threadId) override {
    registrations.push_back({std::u16string(Text(moduleName).text), baseCode, buildNumber, flag, threadHandle, threadId});
    return registerAnswer;
  }
  HRESULT GetLevel(LONG* level) override {
    ++levelQuestions;
    if (level_) *level = *level_;
    return S_OK;
  }
  HRESULT LogEvent(LONG level, LONG code, BSTR text1, BSTR text2, LONG number1, LONG number2, BSTR text3) override {
    events.push_back({level, code, Text(text1), Text(text2), number1, number2, Text(text3)});
    return E_FAIL;  // ignored by the client
  }
  HRESULT GetProcessId(LONG* processId) override {
    ++processIdQuestions;
    *processId = 0;
    return S_OK;
  }

  std::vector<LONG> EventLevels() const {
    std::vector<LONG> levels;
    for (const RecordedEvent& event : events) levels.push_back(event.level);
    return levels;
  }
  int Calls() const {
    return static_cast<int>(events.size() + registrations.size()) + levelQuestions + processIdQuestions;
  }

  std::vector<RecordedEvent> events;
  std::vector<RecordedRegistration> registrations;
  int levelQuestions = 0;
  int processIdQuestions = 0;
  HRESULT registerAnswer = S_OK;

 private:
  static RecordedText Text(BSTR text) {
    return {text != nullptr, text ? std::u16string(text, SysStringLen(text)) : std::u16string()};
  }

  std::optional<LONG> level_;
};

// Hands out one shared recording server, answering `createAnswer` when it succeeds.
class RecordingServerFactory final : public ComObject<IClassFactory> {
 public:
  explicit RecordingServerFactory(std::optional<LONG> level, HRESULT createAnswer = S_OK)
      : server_(ComPtr<RecordingTraceServer>::Adopt(new RecordingTraceServer(level))), createAnswer_(createAnswer) {}

  HRESULT CreateInstance(IUnknown*, REFIID iid, void** object) override {
    HRESULT hr = server_->QueryInterface(iid, object);
    return FAILED(hr) ? hr : createAnswer_;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

  RecordingTraceServer& Server() { return *server_.Get(); }

 private:
  ComPtr<RecordingTraceServer> server_;
  HRESULT createAnswer_;
};

}  // namespace dab::test

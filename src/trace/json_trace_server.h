#pragma once
// A trace server of our own, for `dabackup --trace FILE`: every event becomes one JSON object on
// one line of a file,
//   {"time":"2024-05-01T12:34:56.789Z","level":2,"code":6018,"text1":"CD","text2":"",
//    "number1":0,"number2":0,"text3":""}
// and every module registration one line
//   {"time":...,"module":"DAARCHIVEMANAGERRESOURCES.DLL","baseCode":6000,"build":0,"flag":1,
//    "threadHandle":0,"threadId":1234}.
// Lines are written whole and flushed, so a crash loses nothing that was sent.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "trace/trace_server_base.h"
#include "trace/trace_server_registration.h"
#include "interfaces/trace_server.h"
#include "platform/base/com_object.h"

namespace dab {

// The file that all servers of one registration write to, one line at a time.
class JsonTraceFile {
 public:
  // Opens `file` for appending (earlier traces are kept). Null, with the reason in `error`,
  // when it cannot be opened.
  static std::shared_ptr<JsonTraceFile> Open(const std::filesystem::path& file, std::string* error);

  bool WriteLine(std::string_view line);

 private:
  struct Closer {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
  };
  explicit JsonTraceFile(std::FILE* stream) : stream_(stream) {}

  std::mutex mutex_;
  std::unique_ptr<std::FILE, Closer> stream_;
};

class JsonTraceServer final : public TraceServerBase {
 public:
  JsonTraceServer(std::shared_ptr<JsonTraceFile> file, LONG level) : file_(std::move(file)), level_(level) {}

  HRESULT RegisterModule(BSTR moduleName, LONG baseCode, LONG buildNumber, LONG flag, LONG threadHandle,
                         LONG threadId) override;
  HRESULT GetLevel(LONG* level) override;
  HRESULT LogEvent(LONG level, LONG code, BSTR text1, BSTR text2, LONG number1, LONG number2, BSTR text3) override;
  HRESULT GetProcessId(LONG* processId) override;  // this process: the server runs in it

 private:
  std::shared_ptr<JsonTraceFile> file_;
  LONG level_;
};

// Makes a JsonTraceServer for every client that binds.
class JsonTraceServerFactory final : public ComObject<IClassFactory> {
 public:
  JsonTraceServerFactory(std::shared_ptr<JsonTraceFile> file, LONG level) : file_(std::move(file)), level_(level) {}

  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  HRESULT LockServer(BOOL lock) override;

 private:
  std::shared_ptr<JsonTraceFile> file_;
  LONG level_;
};

// Opens `file` and offers a JsonTraceServerFactory answering `level` in the running-object table,
// so that trace clients created afterwards bind to it. On failure `error` says why.
HRESULT StartJsonTraceServer(const std::filesystem::path& file, LONG level, TraceServerRegistration* registration,
                             std::string* error);

}  // namespace dab

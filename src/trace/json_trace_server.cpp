/*
 * Turns the calls of trace clients into lines of JSON appended to a file. StartJsonTraceServer
 * opens the file and puts a class factory into the running-object table; the servers which that
 * factory creates share its open file and its level. RegisterModule and LogEvent build an object
 * and hand it through Write to WriteLine, whose mutex keeps the lines of different servers apart.
 * The file closes when the last factory or server holding it goes.
 */
#include "trace/json_trace_server.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <nlohmann/json.hpp>

#include "platform/base/com_ptr.h"
#include "platform/base/text.h"
#include "platform/com/process_ids.h"

namespace dab {
namespace {

using Json = nlohmann::ordered_json;  // keys in the order written

// The length comes from the BSTR itself, so a text is not cut at an embedded zero. SysStringLen
// gives 0 for null, which becomes an empty text.
std::string Utf8(BSTR text) { return text::ToUtf8Lossy(std::u16string_view(text ? text : u"", SysStringLen(text))); }

// UTC, to the millisecond: 2024-05-01T12:34:56.789Z.
std::string Now() {
  using namespace std::chrono;
  const auto now = floor<milliseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  // The time since midnight, split into fields: 45296789 ms becomes 12:34:56.789.
  const hh_mm_ss time{now - day};
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return buffer;
}

HRESULT Write(JsonTraceFile& file, const Json& line) {
  // Indent -1 keeps the object on one line, and line breaks inside a text are escaped. With
  // `replace`, invalid UTF-8 becomes U+FFFD instead of making dump throw out of a COM method.
  return file.WriteLine(line.dump(-1, ' ', false, Json::error_handler_t::replace)) ? S_OK : E_FAIL;
}

}  // namespace

std::shared_ptr<JsonTraceFile> JsonTraceFile::Open(const std::filesystem::path& file, std::string* error) {
  std::FILE* stream = std::fopen(file.c_str(), "a");
  if (!stream) {
    if (error) *error = "cannot open the trace file " + file.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  // make_shared cannot reach the private constructor, hence the plain new.
  return std::shared_ptr<JsonTraceFile>(new JsonTraceFile(stream));
}

bool JsonTraceFile::WriteLine(std::string_view line) {
  // Held over text, newline and flush together; otherwise another thread's line could land before
  // this one's newline.
  std::lock_guard lock(mutex_);
  return std::fwrite(line.data(), 1, line.size(), stream_.get()) == line.size() &&
         std::fputc('\n', stream_.get()) != EOF && std::fflush(stream_.get()) == 0;
}

HRESULT JsonTraceServer::RegisterModule(BSTR moduleName, LONG baseCode, LONG buildNumber, LONG flag,
                                        LONG threadHandle, LONG threadId) {
  return Write(*file_, Json{{"time", Now()},
                            {"module", Utf8(moduleName)},
                            {"baseCode", baseCode},
                            {"build", buildNumber},
                            {"flag", flag},
                            {"threadHandle", threadHandle},
                            {"threadId", threadId}});
}

HRESULT JsonTraceServer::GetLevel(LONG* level) {
  if (!level) return E_POINTER;
  *level = level_;
  return S_OK;
}

HRESULT JsonTraceServer::LogEvent(LONG level, LONG code, BSTR text1, BSTR text2, LONG number1, LONG number2,
                                  BSTR text3) {
  return Write(*file_, Json{{"time", Now()},
                            {"level", level},
                            {"code", code},
                            {"text1", Utf8(text1)},
                            {"text2", Utf8(text2)},
                            {"number1", number1},
                            {"number2", number2},
                            {"text3", Utf8(text3)}});
}

HRESULT JsonTraceServer::GetProcessId(LONG* processId) {
  if (!processId) return E_POINTER;
  *processId = static_cast<LONG>(GetCurrentProcessId());
  return S_OK;
}

HRESULT JsonTraceServerFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  auto server = ComPtr<ITraceServer>::Adopt(new JsonTraceServer(file_, level_));
  // QueryInterface takes the caller's reference before `server` drops its own on return. For an
  // unsupported iid that drop destroys the new server, and `object` stays null.
  return server->QueryInterface(iid, object);
}

HRESULT JsonTraceServerFactory::LockServer(BOOL lock) {
  if (lock) {
    // Locks are counted, so two locks need two unlocks.
    ++ModuleLockCount();
  } else {
    --ModuleLockCount();
  }
  return S_OK;
}

HRESULT StartJsonTraceServer(const std::filesystem::path& file, LONG level, TraceServerRegistration* registration,
                             std::string* error) {
  std::shared_ptr<JsonTraceFile> output = JsonTraceFile::Open(file, error);
  if (!output) return E_FAIL;
  auto factory = ComPtr<IClassFactory>::Adopt(new JsonTraceServerFactory(std::move(output), level));
  HRESULT hr = registration->Register(factory.Get());
  // Only a failed registration gets this text; Open has already given its own reason.
  if (FAILED(hr) && error) *error = "cannot offer the trace server in the running-object table";
  return hr;
}

}  // namespace dab

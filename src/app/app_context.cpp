/*
 * Turns the outcome of a command into output and an exit code. Results go to standard output and
 * problems to standard error; with JSON on, a failure also writes an object to standard output.
 * Registry errors are sorted first: the database's own failures carry its last message plus
 * advice, other codes get a short reason, and both end in Fail, which keeps the message and hands
 * back the exit code.
 */
#include "app/app_context.h"

#include <iostream>
#include <string>

#include "app/exit_codes.h"
#include "platform/registry/registry.h"

namespace dab::app {
namespace {

// What a person can do about a registry database that cannot be used.
std::string_view Advice(LONG code) {
  switch (code) {
    case ERROR_REGISTRY_CORRUPT:
      return "Move it aside or restore it from a backup.";
    case ERROR_BUSY:
      return "Another program keeps it locked; try again when that program has finished.";
    case ERROR_DISK_FULL:
      return "Free some disk space and try again.";
    case ERROR_CANTOPEN:
    case ERROR_CANTWRITE:
      return "Check that the folder exists and is writable, or choose another home with --home.";
    default:
      return {};
  }
}

std::string Win32Message(LONG code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return "not found";
    case ERROR_ACCESS_DENIED:
      return "access denied";
    case ERROR_INVALID_PARAMETER:
      return "invalid argument";
    case ERROR_INVALID_DATA:
      return "invalid data";
    default:
      return "error " + std::to_string(code);
  }
}

}  // namespace

void AppContext::Print(const nlohmann::json& data, std::string_view text) const {
  // JSON is tested first, so quiet does not suppress it; quiet only silences the text form.
  if (json) {
    std::cout << data.dump() << '\n';
  } else if (!text.empty() && !quiet) {
    std::cout << text << '\n';
  }
}

void AppContext::Problem(std::string_view message) const { std::cerr << "dabackup: " << message << '\n'; }

int AppContext::Fail(int exitCode, std::string_view message) const {
  lastFailure = message;
  std::cerr << "dabackup: " << message << '\n';
  if (json) std::cout << nlohmann::json{{"error", message}, {"exitCode", exitCode}}.dump() << '\n';
  return exitCode;
}

int AppContext::RegistryFailure(LONG code, std::string_view doing) const {
  if (reg::IsRegistryFailure(code)) {
    std::string message = reg::LastRegistryError();
    if (auto advice = Advice(code); !advice.empty()) message += ". " + std::string(advice);
    return Fail(kExitRegistry, message);
  }
  // For example, code 5 with `doing` "cannot save" gives "cannot save: access denied".
  return Fail(kExitFailed, std::string(doing) + ": " + Win32Message(code));
}

int AppContext::CheckRegistry() const {
  reg::UniqueKey key;
  const LONG code = reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, u"", key.Put());
  // An error that is not the database's own still returns success: only an unusable database
  // should stop the caller.
  return reg::IsRegistryFailure(code) ? RegistryFailure(code, "cannot open the registry") : kExitSuccess;
}

}  // namespace dab::app

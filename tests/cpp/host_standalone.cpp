#include "host.h"
#include "host_capture.h"

namespace {
std::vector<std::string>& Warning_Log() {
  static std::vector<std::string> log;
  return log;
}
}  // namespace

void Host_Warning(const char* message) { Warning_Log().emplace_back(message); }

const std::vector<std::string>& Host_Warnings() { return Warning_Log(); }

void Clear_Host_Warnings() { Warning_Log().clear(); }

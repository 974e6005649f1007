// The thread-aware error stream of the host seam, shared by both hosts:
// the host's console on the host's thread, a per-thread buffer elsewhere.
// Include in exactly one source file of a host, after defining
// Host_Console_Stream() for it.
#ifndef QUORVEX_HOST_STREAM_H
#define QUORVEX_HOST_STREAM_H

#include <sstream>
#include <thread>

namespace quorvex_host {
// Captured when the library is loaded, which the host does on its thread.
const std::thread::id host_thread = std::this_thread::get_id();

std::ostringstream& Thread_Buffer() {
  thread_local std::ostringstream buffer;
  return buffer;
}
}  // namespace quorvex_host

std::ostream& Host_Console_Stream();

bool On_Host_Thread() { return std::this_thread::get_id() == quorvex_host::host_thread; }

std::ostream& Host_Error_Stream() {
  if (On_Host_Thread()) return Host_Console_Stream();
  return quorvex_host::Thread_Buffer();
}

std::string Take_Thread_Error_Text() {
  if (On_Host_Thread()) return std::string();
  std::ostringstream& buffer = quorvex_host::Thread_Buffer();
  std::string text = buffer.str();
  buffer.str(std::string());
  return text;
}

void Host_Print_Error_Text(const std::string& text) {
  if (!text.empty()) Host_Console_Stream() << text << std::flush;
}

#endif

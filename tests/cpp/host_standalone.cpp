/*
 * Host hooks backed by process-wide state: console text goes to stderr, warnings to a log,
 * interrupts follow a countdown.
 */
#include "host.h"
#include "host_stream.h"

#include <iostream>

std::ostream& Host_Console_Stream() { return std::cerr; }
#include "host_capture.h"

namespace {
std::vector<std::string>& Warning_Log() {
  static std::vector<std::string> log;
  return log;
}
}  // namespace

void Host_Warning(const char* message) { Warning_Log().emplace_back(message); }

// Refers to the live log, so later warnings and clears show through it.
const std::vector<std::string>& Host_Warnings() { return Warning_Log(); }

void Clear_Host_Warnings() { Warning_Log().clear(); }

namespace {
int& Interrupt_Countdown() {
  static int countdown = -1;
  return countdown;
}
}  // namespace

bool Host_Interrupt_Pending() {
  int& countdown = Interrupt_Countdown();
  if (countdown < 0) return false;
  // Zero is not decremented, so the interrupt stays pending until reset: 2 gives false, false,
  // true, true.
  if (countdown == 0) return true;
  --countdown;
  return false;
}

void Interrupt_Host_After(const int polls) { Interrupt_Countdown() = polls; }

// Warnings from the core become R warnings. Rf_warning may leave by a long
// jump (options(warn = 2), a calling handler that exits, tryCatch); the
// unwind protection turns that jump into a C++ exception so the core's
// objects are destroyed, and the entry frame resumes the jump afterwards.
#include "host.h"
#include "host_stream.h"

std::ostream& Host_Console_Stream() { return Rcpp::Rcerr; }

namespace {
// R_CheckUserInterrupt jumps out when an interrupt is pending; run at top
// level, the jump only ends this call.
void Check_Interrupt(void*) { R_CheckUserInterrupt(); }

SEXP Issue_Warning(void* message) {
  Rf_warning("%s", static_cast<const char*>(message));
  return R_NilValue;
}
}  // namespace

void Host_Warning(const char* message) {
  Rcpp::unwindProtect(&Issue_Warning, const_cast<char*>(message));
}

bool Host_Interrupt_Pending() { return R_ToplevelExec(&Check_Interrupt, nullptr) == FALSE; }

// The one seam between the numeric core and its host.
//
// Inside R the core sees Armadillo through RcppArmadillo, so Armadillo's
// error lines go to R's error console and warnings become R warnings. The
// standalone build (C++ unit tests) includes the same bundled Armadillo
// directly, configured the same way: 32-bit words, BLAS and LAPACK, no
// wrapper library. Nothing else in the core knows which host it runs in.
#ifndef QUORVEX_HOST_H
#define QUORVEX_HOST_H

// Armadillo writes "\nerror: <message>" to its error stream (R's error
// console inside R) before it raises one of its errors.
#ifndef ARMA_PRINT_EXCEPTIONS
#define ARMA_PRINT_EXCEPTIONS
#endif

// Armadillo's error lines go through the host's error stream, which knows
// threads: on the host's own thread it is the host's error console, on any
// other thread a buffer of that thread that the host prints afterwards, on
// its own thread (see Take_Thread_Error_Text).
#include <iosfwd>
#include <string>
std::ostream& Host_Error_Stream();
#define ARMA_CERR_STREAM Host_Error_Stream()

#ifdef QUORVEX_HOST_R
#include <RcppArmadillo.h>
#else
#ifndef ARMA_32BIT_WORD
#define ARMA_32BIT_WORD 1
#endif
#define ARMA_USE_LAPACK
#define ARMA_USE_BLAS
#define ARMA_DONT_USE_WRAPPER
#include <armadillo>
#endif

#include <cstdint>

static_assert(sizeof(arma::uword) == sizeof(std::uint32_t),
              "the core expects Armadillo's 32-bit index words");

// Issues a warning to the host and returns normally (unless the host turns
// warnings into errors, in which case the error unwinds the C++ stack as an
// exception and reaches the host through the entry frame).
void Host_Warning(const char* message);

// True on the thread the host runs the library on.
bool On_Host_Thread();

// On a worker thread: the text written to Host_Error_Stream() by this
// thread so far, which is then cleared. On the host's thread: nothing.
std::string Take_Thread_Error_Text();

// Writes text to the host's error console; host's thread only.
void Host_Print_Error_Text(const std::string& text);

// True when the host's user asked to interrupt (Ctrl-C in R). Called only
// on the host's own thread; never raises.
bool Host_Interrupt_Pending();

#endif

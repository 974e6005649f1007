// The one seam between the numeric core and its host.
//
// Inside R the core sees Armadillo through RcppArmadillo, so Armadillo's
// error lines go to R's error console and warnings become R warnings. The
// standalone build (C++ unit tests) includes the same bundled Armadillo
// directly, configured the same way: 32-bit words, BLAS and LAPACK, no
// wrapper library. Nothing else in the core knows which host it runs in.
#ifndef QUORVEX_HOST_H
#define QUORVEX_HOST_H

// Armadillo writes "\nerror: " and the message to the host's error stream
// before it raises; since release 12 it does so only when asked.
#ifndef ARMA_PRINT_EXCEPTIONS
#define ARMA_PRINT_EXCEPTIONS
#endif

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

#endif

// Inner-product kernels of the coordinate sweep and the cross-product cache.
//
// Two implementations with the same results up to rounding: a portable one
// (four scalar accumulators, any compiler and CPU) and, on x86-64 with GCC or
// Clang, one compiled for AVX2 and FMA that is chosen at run time when the CPU
// supports it. No compiler flag is needed for either. Private to the solver.
#ifndef QUORVEX_KERNELS_H
#define QUORVEX_KERNELS_H

#include "host.h"
#include "settings.h"

// The fastest kernel this CPU runs (decided once, on first use).
Kernel Fastest_Kernel();
// True when `kernel` can run on this CPU (Portable and Fastest always can).
bool Kernel_Available(const Kernel& kernel);
// The kernel a setting names: Fastest_Kernel() for Kernel::Fastest. The
// functions below take a resolved kernel (Portable or Avx2).
inline Kernel Resolved_Kernel(const Kernel& kernel) {
  return kernel == Kernel::Fastest ? Fastest_Kernel() : kernel;
}

// sum_i a[i] * b[i].
double Dot(const Kernel& kernel, const double* a, const double* b, const arma::uword& n);
// sum_i a[i].
double Sum(const Kernel& kernel, const double* a, const arma::uword& n);
// r[i] += step * a[i] for every i.
void Axpy(const Kernel& kernel, double* r, const double* a, const double& step,
          const arma::uword& n);
// r[i] += step * (a[i] * b[i]) for every i: the update of the logistic
// loss's working residuals, a column times the working weights.
void Axpy_Product(const Kernel& kernel, double* r, const double* a, const double* b,
                  const double& step, const arma::uword& n);
// Axpy_Product, then sum_i c[i] * r[i] over the updated r, in one pass
// (the residuals are those Axpy_Product leaves).
double Axpy_Product_Dot(const Kernel& kernel, double* r, const double* a, const double* b,
                        const double& step, const double* c, const arma::uword& n);
// sum_i v[i] * a[i] into `linear` and sum_i v[i] * a[i]^2 into `square`: a
// column's sums under the logistic loss's working weights.
void Weighted_Sums(const Kernel& kernel, const double* v, const double* a, const arma::uword& n,
                   double& linear, double& square);
// r[i] += step * a[i], then sum_i b[i] * r[i] over the updated r, in one pass.
double Axpy_Dot(const Kernel& kernel, double* r, const double* a, const double& step,
                const double* b, const arma::uword& n);

// r[i] += step * a[i] + shift * v[i] for every i (each element one fused
// multiply-add after the other), and the same fused with sum_i b[i] * r[i]
// over the updated r: the update by an affine column.
void Axpy2(const Kernel& kernel, double* r, const double* a, const double& step, const double* v,
           const double& shift, const arma::uword& n);
double Axpy2_Dot(const Kernel& kernel, double* r, const double* a, const double& step,
                 const double* v, const double& shift, const double* b, const arma::uword& n);

// column' r for a sweep whose residual update of the last changed
// coefficient is still due (pending_column != nullptr: r += pending_step *
// pending_column), fused with that update in one pass; the update is then
// done and pending_column cleared.
inline double Dot_After_Pending(const Kernel& kernel, double* r, const double*& pending_column,
                                const double& pending_step, const double* column,
                                const arma::uword& n) {
  const double inner = pending_column == nullptr
                           ? Dot(kernel, column, r, n)
                           : Axpy_Dot(kernel, r, pending_column, pending_step, column, n);
  pending_column = nullptr;
  return inner;
}

// out[t] = sum_i a[i] * b[t][i] for t = 0..3: four inner products that share
// the reads of a.
void Dot4(const Kernel& kernel, const double* a, const double* const b[4], double out[4],
          const arma::uword& n);

#endif

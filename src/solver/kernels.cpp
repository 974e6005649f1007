// Inner products and residual updates of length n, the hot loop of the sweep.
// Several independent accumulators let the CPU overlap the additions, which a
// single running sum (one dependent add per element) does not allow.
#include "kernels.h"

#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__)
// Set only where the immintrin.h intrinsics, the target attribute and the CPU query builtins used
// below can be expected. Without it the AVX2 functions and the branches that call them vanish
// together, so Kernel::Avx2 then runs the portable code.
#define QUORVEX_HAVE_AVX2 1
#include <immintrin.h>
#endif

namespace {

// Product i goes to the accumulator i mod 4, and what is left after the last full group of four
// goes to s0. For n = 6, s0 takes products 0, 4 and 5, and s1, s2 and s3 take one each. For n = 0
// both loops are skipped and the result is 0.
double Dot_Portable(const double* a, const double* b, const arma::uword n) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  arma::uword i = 0;
  // The test is i + 4 <= n because the indices are unsigned: n - 4 would wrap to a huge value for
  // n < 4 and the loop would read past the end.
  for (; i + 4 <= n; i += 4) {
    s0 += a[i] * b[i];
    s1 += a[i + 1] * b[i + 1];
    s2 += a[i + 2] * b[i + 2];
    s3 += a[i + 3] * b[i + 3];
  }
  for (; i < n; ++i) s0 += a[i] * b[i];
  // Floating-point addition is not associative, so this grouping is part of the result.
  // Axpy_Dot_Portable and Axpy2_Dot_Portable add in the same groups; changing one alone would let
  // their last bits drift apart.
  return (s0 + s1) + (s2 + s3);
}

// The plain sum of a, split and regrouped as in Dot_Portable; 0 for n = 0.
double Sum_Portable(const double* a, const arma::uword n) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  arma::uword i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += a[i];
    s1 += a[i + 1];
    s2 += a[i + 2];
    s3 += a[i + 3];
  }
  for (; i < n; ++i) s0 += a[i];
  return (s0 + s1) + (s2 + s3);
}

// Updates r in place, each element from its own old value alone, so no order of the elements
// matters. A step of 0 still walks over the whole array.
void Axpy_Portable(double* r, const double* a, const double step, const arma::uword n) {
  for (arma::uword i = 0; i < n; ++i) r[i] += step * a[i];
}

// Adds step times the elementwise product of a and b. The parentheses make a[i] * b[i] the first
// product, in the order Axpy_Product_Dot_Portable uses too; (step * a[i]) * b[i] could round
// differently.
void Axpy_Product_Portable(double* r, const double* a, const double* b, const double step,
                           const arma::uword n) {
  for (arma::uword i = 0; i < n; ++i) r[i] += step * (a[i] * b[i]);
}

// Does the update of Axpy_Product_Portable and returns the inner product of c with the new r, not
// the old one. With r = 1, a = 2, b = 3, step = 0.5 and c = 4, r becomes 1 + 0.5 * 6 = 4 and the
// sum gains 16.
double Axpy_Product_Dot_Portable(double* r, const double* a, const double* b, const double step,
                                 const double* c, const arma::uword n) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  arma::uword i = 0;
  for (; i + 4 <= n; i += 4) {
    // All four elements are updated before the products below read them.
    for (arma::uword t = 0; t < 4; ++t) r[i + t] += step * (a[i + t] * b[i + t]);
    s0 += c[i] * r[i];
    s1 += c[i + 1] * r[i + 1];
    s2 += c[i + 2] * r[i + 2];
    s3 += c[i + 3] * r[i + 3];
  }
  for (; i < n; ++i) {
    r[i] += step * (a[i] * b[i]);
    s0 += c[i] * r[i];
  }
  return (s0 + s1) + (s2 + s3);
}

// Gets the sums of v a and v a^2 in one pass, reusing t = v a for both. With v = {1, 2} and a =
// {3, 4}, linear is 3 + 8 = 11 and square is 9 + 32 = 41. Both outputs are overwritten, not added
// to, and are 0 for n = 0.
void Weighted_Sums_Portable(const double* v, const double* a, const arma::uword n,
                            double& linear, double& square) {
  double l0 = 0.0, l1 = 0.0, s0 = 0.0, s1 = 0.0;
  arma::uword i = 0;
  for (; i + 2 <= n; i += 2) {
    const double t0 = v[i] * a[i], t1 = v[i + 1] * a[i + 1];
    l0 += t0;
    l1 += t1;
    s0 += t0 * a[i];
    s1 += t1 * a[i + 1];
  }
  // Steps of two leave at most one element, so a test is enough here where the other functions
  // loop.
  if (i < n) {
    const double t = v[i] * a[i];
    l0 += t;
    s0 += t * a[i];
  }
  linear = l0 + l1;
  square = s0 + s1;
}

// Equivalent to Axpy_Portable followed by Dot_Portable of b with r, but r passes through memory
// once instead of twice. Each r[i] must be written before its product is taken. Only r is written,
// so a and b may be the same column.
double Axpy_Dot_Portable(double* r, const double* a, const double step, const double* b,
                         const arma::uword n) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  arma::uword i = 0;
  for (; i + 4 <= n; i += 4) {
    r[i] += step * a[i];
    r[i + 1] += step * a[i + 1];
    r[i + 2] += step * a[i + 2];
    r[i + 3] += step * a[i + 3];
    s0 += b[i] * r[i];
    s1 += b[i + 1] * r[i + 1];
    s2 += b[i + 2] * r[i + 2];
    s3 += b[i + 3] * r[i + 3];
  }
  for (; i < n; ++i) {
    r[i] += step * a[i];
    s0 += b[i] * r[i];
  }
  return (s0 + s1) + (s2 + s3);
}

// Adds step * a + shift * v to r as two nested fused operations, a first and v second. Axpy2_Avx2
// does the same two roundings per element, so both kernels leave identical residuals; swapping the
// terms or using plain products here would break that.
void Axpy2_Portable(double* r, const double* a, const double step, const double* v,
                    const double shift, const arma::uword n) {
  for (arma::uword i = 0; i < n; ++i) r[i] = std::fma(shift, v[i], std::fma(step, a[i], r[i]));
}

// The update of Axpy2_Portable with the inner product of b and the new r. With r = 1, a = 5, step
// = 2, v = 1 and shift = -6, r becomes 1 + 10 - 6 = 5, and 5 b is added to the sum.
double Axpy2_Dot_Portable(double* r, const double* a, const double step, const double* v,
                          const double shift, const double* b, const arma::uword n) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  arma::uword i = 0;
  for (; i + 4 <= n; i += 4) {
    for (arma::uword t = 0; t < 4; ++t)
      r[i + t] = std::fma(shift, v[i + t], std::fma(step, a[i + t], r[i + t]));
    s0 += b[i] * r[i];
    s1 += b[i + 1] * r[i + 1];
    s2 += b[i + 2] * r[i + 2];
    s3 += b[i + 3] * r[i + 3];
  }
  for (; i < n; ++i) {
    r[i] = std::fma(shift, v[i], std::fma(step, a[i], r[i]));
    s0 += b[i] * r[i];
  }
  return (s0 + s1) + (s2 + s3);
}

// Four inner products that share the left operand, so a is read once for all of them. Entries of b
// may repeat: Fill_Cross_Products pads unused places with its first target and ignores those
// results. All four entries of b must still be readable and out must have room for four.
void Dot4_Portable(const double* a, const double* const b[4], double out[4],
                   const arma::uword n) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  // Each output has one running sum in index order. Exchanging a and b[t] therefore gives the same
  // products in the same order, which is what allows Fill_Cross_Products to copy a known entry
  // instead of computing its mirror image.
  for (arma::uword i = 0; i < n; ++i) {
    s0 += a[i] * b[0][i];
    s1 += a[i] * b[1][i];
    s2 += a[i] * b[2][i];
    s3 += a[i] * b[3][i];
  }
  out[0] = s0;
  out[1] = s1;
  out[2] = s2;
  out[3] = s3;
}

#ifdef QUORVEX_HAVE_AVX2

// Adds the upper half of v to the lower half, then the two remaining lanes: {1, 2, 3, 4} becomes
// {4, 6} and then 10. The target attribute lets this function use AVX2 and FMA without flags for
// the whole file, but running it on a CPU that lacks them is an illegal instruction.
__attribute__((target("avx2,fma"))) double Horizontal_Sum(const __m256d v) {
  const __m128d pair = _mm_add_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
  return _mm_cvtsd_f64(_mm_add_sd(pair, _mm_unpackhi_pd(pair, pair)));
}

// Keeps sixteen running sums, four vectors of four lanes. For n = 23 the first loop takes 16
// elements, the second 4 and the scalar loop 3. The groups differ from those of Dot_Portable, so
// the two kernels may disagree in the last bits.
__attribute__((target("avx2,fma"))) double Dot_Avx2(const double* a, const double* b,
                                                    const arma::uword n) {
  __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
  arma::uword i = 0;
  for (; i + 16 <= n; i += 16) {
    // The unaligned loads matter: the second run of a split column starts in the middle of an
    // array, at whatever alignment the split leaves.
    s0 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i), s0);
    s1 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i + 4), _mm256_loadu_pd(b + i + 4), s1);
    s2 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i + 8), _mm256_loadu_pd(b + i + 8), s2);
    s3 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i + 12), _mm256_loadu_pd(b + i + 12), s3);
  }
  for (; i + 4 <= n; i += 4)
    s0 = _mm256_fmadd_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i), s0);
  // The lanes are folded before the scalar tail, which then adds to the finished total.
  // Axpy_Dot_Avx2 and Axpy2_Dot_Avx2 follow the same order.
  double sum = Horizontal_Sum(_mm256_add_pd(_mm256_add_pd(s0, s1), _mm256_add_pd(s2, s3)));
  for (; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

// Works with two vectors of four lanes; for n = 13 the loops take 8, 4 and 1 elements.
__attribute__((target("avx2,fma"))) double Sum_Avx2(const double* a, const arma::uword n) {
  __m256d s0 = _mm256_setzero_pd(), s1 = s0;
  arma::uword i = 0;
  for (; i + 8 <= n; i += 8) {
    s0 = _mm256_add_pd(s0, _mm256_loadu_pd(a + i));
    s1 = _mm256_add_pd(s1, _mm256_loadu_pd(a + i + 4));
  }
  for (; i + 4 <= n; i += 4) s0 = _mm256_add_pd(s0, _mm256_loadu_pd(a + i));
  double sum = Horizontal_Sum(_mm256_add_pd(s0, s1));
  for (; i < n; ++i) sum += a[i];
  return sum;
}

__attribute__((target("avx2,fma"))) void Axpy_Avx2(double* r, const double* a,
                                                   const double step, const arma::uword n) {
  const __m256d s = _mm256_set1_pd(step);
  arma::uword i = 0;
  for (; i + 8 <= n; i += 8) {
    _mm256_storeu_pd(r + i, _mm256_fmadd_pd(s, _mm256_loadu_pd(a + i), _mm256_loadu_pd(r + i)));
    _mm256_storeu_pd(r + i + 4, _mm256_fmadd_pd(s, _mm256_loadu_pd(a + i + 4),
                                                _mm256_loadu_pd(r + i + 4)));
  }
  // Every element is one fused multiply-add, as in Axpy_Dot_Avx2: a residual
  // is the same whether its update ran alone or fused with the next product.
  for (; i + 4 <= n; i += 4)
    _mm256_storeu_pd(r + i, _mm256_fmadd_pd(s, _mm256_loadu_pd(a + i), _mm256_loadu_pd(r + i)));
  // A plain step * a[i] + r[i] may round twice where the vector lanes round once, and an element's
  // value would then depend on whether it falls in the tail.
  for (; i < n; ++i) r[i] = std::fma(step, a[i], r[i]);
}

// The product a b is rounded on its own and only the addition of step times it is fused.
// Axpy_Product_Dot_Avx2 has to keep these same two roundings.
__attribute__((target("avx2,fma"))) void Axpy_Product_Avx2(double* r, const double* a,
                                                           const double* b, const double step,
                                                           const arma::uword n) {
  const __m256d s = _mm256_set1_pd(step);
  arma::uword i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d product = _mm256_mul_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i));
    _mm256_storeu_pd(r + i, _mm256_fmadd_pd(s, product, _mm256_loadu_pd(r + i)));
  }
  // The inner product is a separate argument so that it is rounded first, like the vector
  // multiplication above.
  for (; i < n; ++i) r[i] = std::fma(step, a[i] * b[i], r[i]);
}

// Each residual as Axpy_Product_Avx2 leaves it, then the product with c.
__attribute__((target("avx2,fma"))) double Axpy_Product_Dot_Avx2(double* r, const double* a,
                                                                 const double* b,
                                                                 const double step,
                                                                 const double* c,
                                                                 const arma::uword n) {
  // Two accumulators serve here, eight lanes against the sixteen of Dot_Avx2, so the sum returned
  // can differ in its last bits from a separate Dot after the update. The residuals themselves do
  // not depend on this grouping.
  const __m256d s = _mm256_set1_pd(step);
  __m256d s0 = _mm256_setzero_pd(), s1 = s0;
  arma::uword i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256d p0 = _mm256_mul_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i));
    const __m256d p1 = _mm256_mul_pd(_mm256_loadu_pd(a + i + 4), _mm256_loadu_pd(b + i + 4));
    const __m256d r0 = _mm256_fmadd_pd(s, p0, _mm256_loadu_pd(r + i));
    const __m256d r1 = _mm256_fmadd_pd(s, p1, _mm256_loadu_pd(r + i + 4));
    _mm256_storeu_pd(r + i, r0);
    _mm256_storeu_pd(r + i + 4, r1);
    // Reads the updated residuals from the registers, which saves loading again what was just
    // stored.
    s0 = _mm256_fmadd_pd(_mm256_loadu_pd(c + i), r0, s0);
    s1 = _mm256_fmadd_pd(_mm256_loadu_pd(c + i + 4), r1, s1);
  }
  for (; i + 4 <= n; i += 4) {
    const __m256d p0 = _mm256_mul_pd(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i));
    const __m256d r0 = _mm256_fmadd_pd(s, p0, _mm256_loadu_pd(r + i));
    _mm256_storeu_pd(r + i, r0);
    s0 = _mm256_fmadd_pd(_mm256_loadu_pd(c + i), r0, s0);
  }
  double sum = Horizontal_Sum(_mm256_add_pd(s0, s1));
  for (; i < n; ++i) {
    r[i] = std::fma(step, a[i] * b[i], r[i]);
    sum += c[i] * r[i];
  }
  return sum;
}

// Same sums as Weighted_Sums_Portable, with t = v a computed once per element and used for both;
// only the second use is fused.
__attribute__((target("avx2,fma"))) void Weighted_Sums_Avx2(const double* v, const double* a,
                                                            const arma::uword n, double& linear,
                                                            double& square) {
  __m256d l0 = _mm256_setzero_pd(), l1 = l0, s0 = l0, s1 = l0;
  arma::uword i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256d a0 = _mm256_loadu_pd(a + i), a1 = _mm256_loadu_pd(a + i + 4);
    const __m256d t0 = _mm256_mul_pd(_mm256_loadu_pd(v + i), a0);
    const __m256d t1 = _mm256_mul_pd(_mm256_loadu_pd(v + i + 4), a1);
    l0 = _mm256_add_pd(l0, t0);
    l1 = _mm256_add_pd(l1, t1);
    s0 = _mm256_fmadd_pd(t0, a0, s0);
    s1 = _mm256_fmadd_pd(t1, a1, s1);
  }
  for (; i + 4 <= n; i += 4) {
    const __m256d a0 = _mm256_loadu_pd(a + i);
    const __m256d t0 = _mm256_mul_pd(_mm256_loadu_pd(v + i), a0);
    l0 = _mm256_add_pd(l0, t0);
    s0 = _mm256_fmadd_pd(t0, a0, s0);
  }
  linear = Horizontal_Sum(_mm256_add_pd(l0, l1));
  square = Horizontal_Sum(_mm256_add_pd(s0, s1));
  // The tail adds to the outputs, so it must come after the two assignments above that give them
  // their first value.
  for (; i < n; ++i) {
    const double t = v[i] * a[i];
    linear += t;
    square += t * a[i];
  }
}

// Axpy_Avx2 and Dot_Avx2 in one pass, with the blocks of 16, 4 and 1 that Dot_Avx2 uses. Keep the
// block sizes and accumulators of the two alike, so that fusing an update with the next product
// does not regroup the sum.
__attribute__((target("avx2,fma"))) double Axpy_Dot_Avx2(double* r, const double* a,
                                                         const double step, const double* b,
                                                         const arma::uword n) {
  const __m256d s = _mm256_set1_pd(step);
  __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
  arma::uword i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256d r0 = _mm256_fmadd_pd(s, _mm256_loadu_pd(a + i), _mm256_loadu_pd(r + i));
    const __m256d r1 = _mm256_fmadd_pd(s, _mm256_loadu_pd(a + i + 4), _mm256_loadu_pd(r + i + 4));
    const __m256d r2 = _mm256_fmadd_pd(s, _mm256_loadu_pd(a + i + 8), _mm256_loadu_pd(r + i + 8));
    const __m256d r3 = _mm256_fmadd_pd(s, _mm256_loadu_pd(a + i + 12), _mm256_loadu_pd(r + i + 12));
    _mm256_storeu_pd(r + i, r0);
    _mm256_storeu_pd(r + i + 4, r1);
    _mm256_storeu_pd(r + i + 8, r2);
    _mm256_storeu_pd(r + i + 12, r3);
    // r0 to r3 already hold the new residuals; loading r before the stores above would give the
    // product with the old ones.
    s0 = _mm256_fmadd_pd(_mm256_loadu_pd(b + i), r0, s0);
    s1 = _mm256_fmadd_pd(_mm256_loadu_pd(b + i + 4), r1, s1);
    s2 = _mm256_fmadd_pd(_mm256_loadu_pd(b + i + 8), r2, s2);
    s3 = _mm256_fmadd_pd(_mm256_loadu_pd(b + i + 12), r3, s3);
  }
  for (; i + 4 <= n; i += 4) {
    const __m256d r0 = _mm256_fmadd_pd(s, _mm256_loadu_pd(a + i), _mm256_loadu_pd(r + i));
    _mm256_storeu_pd(r + i, r0);
    s0 = _mm256_fmadd_pd(_mm256_loadu_pd(b + i), r0, s0);
  }
  double sum = Horizontal_Sum(_mm256_add_pd(_mm256_add_pd(s0, s1), _mm256_add_pd(s2, s3)));
  for (; i < n; ++i) {
    r[i] = std::fma(step, a[i], r[i]);
    sum += b[i] * r[i];
  }
  return sum;
}

// The vector form of Axpy2_Portable, equal to it element by element.
__attribute__((target("avx2,fma"))) void Axpy2_Avx2(double* r, const double* a,
                                                    const double step, const double* v,
                                                    const double shift, const arma::uword n) {
  const __m256d s = _mm256_set1_pd(step), t = _mm256_set1_pd(shift);
  arma::uword i = 0;
  for (; i + 4 <= n; i += 4) {
    // The intermediate value with the a term added; the v term follows as a second fused step, in
    // the nesting of the scalar tail.
    const __m256d moved = _mm256_fmadd_pd(s, _mm256_loadu_pd(a + i), _mm256_loadu_pd(r + i));
    _mm256_storeu_pd(r + i, _mm256_fmadd_pd(t, _mm256_loadu_pd(v + i), moved));
  }
  for (; i < n; ++i) r[i] = std::fma(shift, v[i], std::fma(step, a[i], r[i]));
}

// Axpy2_Avx2 fused with the product of b and the new r, summed in the groups of Dot_Avx2. For a
// column in two runs, Raw_Dot_After_Pending calls this once per run and adds the two results.
__attribute__((target("avx2,fma"))) double Axpy2_Dot_Avx2(double* r, const double* a,
                                                          const double step, const double* v,
                                                          const double shift, const double* b,
                                                          const arma::uword n) {
  const __m256d s = _mm256_set1_pd(step), t = _mm256_set1_pd(shift);
  __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
  arma::uword i = 0;
  for (; i + 16 <= n; i += 16) {
    // m0 to m3 lack the v term still, so the products below must use r0 to r3.
    const __m256d m0 = _mm256_fmadd_pd(s, _mm256_loadu_pd(a + i), _mm256_loadu_pd(r + i));
    const __m256d m1 = _mm256_fmadd_pd(s, _mm256_loadu_pd(a + i + 4), _mm256_loadu_pd(r + i + 4));
    const __m256d m2 = _mm256_fmadd_pd(s, _mm256_loadu_pd(a + i + 8), _mm256_loadu_pd(r + i + 8));
    const __m256d m3 = _mm256_fmadd_pd(s, _mm256_loadu_pd(a + i + 12), _mm256_loadu_pd(r + i + 12));
    const __m256d r0 = _mm256_fmadd_pd(t, _mm256_loadu_pd(v + i), m0);
    const __m256d r1 = _mm256_fmadd_pd(t, _mm256_loadu_pd(v + i + 4), m1);
    const __m256d r2 = _mm256_fmadd_pd(t, _mm256_loadu_pd(v + i + 8), m2);
    const __m256d r3 = _mm256_fmadd_pd(t, _mm256_loadu_pd(v + i + 12), m3);
    _mm256_storeu_pd(r + i, r0);
    _mm256_storeu_pd(r + i + 4, r1);
    _mm256_storeu_pd(r + i + 8, r2);
    _mm256_storeu_pd(r + i + 12, r3);
    s0 = _mm256_fmadd_pd(_mm256_loadu_pd(b + i), r0, s0);
    s1 = _mm256_fmadd_pd(_mm256_loadu_pd(b + i + 4), r1, s1);
    s2 = _mm256_fmadd_pd(_mm256_loadu_pd(b + i + 8), r2, s2);
    s3 = _mm256_fmadd_pd(_mm256_loadu_pd(b + i + 12), r3, s3);
  }
  for (; i + 4 <= n; i += 4) {
    const __m256d m0 = _mm256_fmadd_pd(s, _mm256_loadu_pd(a + i), _mm256_loadu_pd(r + i));
    const __m256d r0 = _mm256_fmadd_pd(t, _mm256_loadu_pd(v + i), m0);
    _mm256_storeu_pd(r + i, r0);
    s0 = _mm256_fmadd_pd(_mm256_loadu_pd(b + i), r0, s0);
  }
  double sum = Horizontal_Sum(_mm256_add_pd(_mm256_add_pd(s0, s1), _mm256_add_pd(s2, s3)));
  for (; i < n; ++i) {
    r[i] = std::fma(shift, v[i], std::fma(step, a[i], r[i]));
    sum += b[i] * r[i];
  }
  return sum;
}

// One vector accumulator per output, all fed from the same load of a. The operands of each product
// can be exchanged without changing a bit, as in Dot4_Portable. A result may differ in its last
// bits from Dot_Avx2 on the same pair, which spreads its sum over more lanes.
__attribute__((target("avx2,fma"))) void Dot4_Avx2(const double* a, const double* const b[4],
                                                   double out[4], const arma::uword n) {
  __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
  arma::uword i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d v = _mm256_loadu_pd(a + i);
    s0 = _mm256_fmadd_pd(v, _mm256_loadu_pd(b[0] + i), s0);
    s1 = _mm256_fmadd_pd(v, _mm256_loadu_pd(b[1] + i), s1);
    s2 = _mm256_fmadd_pd(v, _mm256_loadu_pd(b[2] + i), s2);
    s3 = _mm256_fmadd_pd(v, _mm256_loadu_pd(b[3] + i), s3);
  }
  out[0] = Horizontal_Sum(s0);
  out[1] = Horizontal_Sum(s1);
  out[2] = Horizontal_Sum(s2);
  out[3] = Horizontal_Sum(s3);
  // out holds the vector part by now and the tail is added in place, so out must not overlap the
  // inputs.
  for (; i < n; ++i)
    for (int t = 0; t < 4; ++t) out[t] += a[i] * b[t][i];
}

// Both features are tested because the functions above are compiled for both, and they are
// reported separately. The init call makes the query valid even when this runs during static
// initialisation, before the constructors.
bool Cpu_Has_Avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

#endif

}  // namespace

// Tells whether a kernel may be passed to the functions below, which do not check it themselves.
// Portable and Fastest can be used on every machine; Avx2 depends on the build and on the CPU.
bool Kernel_Available(const Kernel& kernel) {
  if (kernel == Kernel::Portable || kernel == Kernel::Fastest) return true;
#ifdef QUORVEX_HAVE_AVX2
  // The CPU is asked once, on the first call; initialisation of a function-local static is
  // thread-safe.
  static const bool avx2 = Cpu_Has_Avx2();
  return avx2;
#else
  return false;
#endif
}

// Turns the wish for the fastest kernel into a concrete one, Avx2 or Portable, and remembers it.
// The functions below compare with Kernel::Avx2 alone, so Kernel::Fastest passed to them directly
// runs the portable code.
Kernel Fastest_Kernel() {
  static const Kernel fastest =
      Kernel_Available(Kernel::Avx2) ? Kernel::Avx2 : Kernel::Portable;
  return fastest;
}

// Picks the implementation at run time. Passing Kernel::Avx2 requires that Kernel_Available said
// yes for it. The cast to void keeps the parameter used in builds where the branch is absent.
double Dot(const Kernel& kernel, const double* a, const double* b, const arma::uword& n) {
#ifdef QUORVEX_HAVE_AVX2
  if (kernel == Kernel::Avx2) return Dot_Avx2(a, b, n);
#endif
  (void)kernel;
  return Dot_Portable(a, b, n);
}

// n = 0 gives 0 with either kernel.
double Sum(const Kernel& kernel, const double* a, const arma::uword& n) {
#ifdef QUORVEX_HAVE_AVX2
  if (kernel == Kernel::Avx2) return Sum_Avx2(a, n);
#endif
  (void)kernel;
  return Sum_Portable(a, n);
}

// Also moves the kept gradients in Cached_Sweep, with step old - updated: a coefficient going from
// 2 to 1.5 adds 0.5 times its cross-product column.
void Axpy(const Kernel& kernel, double* r, const double* a, const double& step,
          const arma::uword& n) {
#ifdef QUORVEX_HAVE_AVX2
  if (kernel == Kernel::Avx2) return Axpy_Avx2(r, a, step, n);
#endif
  (void)kernel;
  Axpy_Portable(r, a, step, n);
}

// a and b are only read; r must hold n values and is changed in place.
void Axpy_Product(const Kernel& kernel, double* r, const double* a, const double* b,
                  const double& step, const arma::uword& n) {
#ifdef QUORVEX_HAVE_AVX2
  if (kernel == Kernel::Avx2) return Axpy_Product_Avx2(r, a, b, step, n);
#endif
  (void)kernel;
  Axpy_Product_Portable(r, a, b, step, n);
}

// The vector c is multiplied with r after the update, so one call replaces Axpy_Product followed
// by a Dot with c.
double Axpy_Product_Dot(const Kernel& kernel, double* r, const double* a, const double* b,
                        const double& step, const double* c, const arma::uword& n) {
#ifdef QUORVEX_HAVE_AVX2
  if (kernel == Kernel::Avx2) return Axpy_Product_Dot_Avx2(r, a, b, step, c, n);
#endif
  (void)kernel;
  return Axpy_Product_Dot_Portable(r, a, b, step, c, n);
}

// linear and square receive fresh values on each call, so a caller summing over several runs has
// to add them up itself.
void Weighted_Sums(const Kernel& kernel, const double* v, const double* a, const arma::uword& n,
                   double& linear, double& square) {
#ifdef QUORVEX_HAVE_AVX2
  if (kernel == Kernel::Avx2) return Weighted_Sums_Avx2(v, a, n, linear, square);
#endif
  (void)kernel;
  Weighted_Sums_Portable(v, a, n, linear, square);
}

// Changes r as well as returning a value. Raw_Dot_After_Pending uses it to do a held-back update
// and the next inner product together, so the call must not be repeated for the same update.
double Axpy_Dot(const Kernel& kernel, double* r, const double* a, const double& step,
                const double* b, const arma::uword& n) {
#ifdef QUORVEX_HAVE_AVX2
  if (kernel == Kernel::Avx2) return Axpy_Dot_Avx2(r, a, step, b, n);
#endif
  (void)kernel;
  return Axpy_Dot_Portable(r, a, step, b, n);
}

// Lets a standardised column be added without being stored. For a pending step 3, scale 2 and
// shift 4, Apply_Pending passes step 6 and shift -24, and 6 c - 24 v equals 3 * 2 (c - 4 v).
void Axpy2(const Kernel& kernel, double* r, const double* a, const double& step, const double* v,
           const double& shift, const arma::uword& n) {
#ifdef QUORVEX_HAVE_AVX2
  if (kernel == Kernel::Avx2) return Axpy2_Avx2(r, a, step, v, shift, n);
#endif
  (void)kernel;
  Axpy2_Portable(r, a, step, v, shift, n);
}

// Returns the product with b alone; for affine columns Column_Inner applies the scale and shift of
// that column afterwards.
double Axpy2_Dot(const Kernel& kernel, double* r, const double* a, const double& step,
                 const double* v, const double& shift, const double* b, const arma::uword& n) {
#ifdef QUORVEX_HAVE_AVX2
  if (kernel == Kernel::Avx2) return Axpy2_Dot_Avx2(r, a, step, v, shift, b, n);
#endif
  (void)kernel;
  return Axpy2_Dot_Portable(r, a, step, v, shift, b, n);
}

// The results are raw sums; Fill_Cross_Products divides them by the number of rows.
void Dot4(const Kernel& kernel, const double* a, const double* const b[4], double out[4],
          const arma::uword& n) {
#ifdef QUORVEX_HAVE_AVX2
  if (kernel == Kernel::Avx2) return Dot4_Avx2(a, b, out, n);
#endif
  (void)kernel;
  Dot4_Portable(a, b, out, n);
}

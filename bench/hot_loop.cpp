// Benchmarks of the native core that R cannot reach: one sweep against the
// hardware's inner-product speed, and the work of a grid fit as the public
// trace counts it. Built by bench/build.sh with R's own compiler and flags
// (-O2, no -march), so the sweeps run as they do inside the package.
//
//   hot_loop sweep                      CSV of the hot-loop table on stdout
//   hot_loop grid FILE n p L alpha tolerance
//                                       fits one model along the L penalties
//                                       stored after x and y in FILE (doubles,
//                                       x column-major) in the package's
//                                       automatic mode and prints "cycles,
//                                       seconds,visits,skipped_visits,
//                                       candidate_visits,refreshes,cached_points"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "paths.h"
#include "solver/cached.h"
#include "solver/kernels.h"
#include "solver/reference.h"
#include "solver/screened.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// SSE2 belongs to the x86-64 baseline, so these intrinsics compile without an extra -m flag; the
// macro guards both the kernel and its table row.
#define BENCH_SSE2 1
#endif

// The Fortran convention passes each argument by address, the length and strides included.
extern "C" double ddot_(const int* n, const double* x, const int* incx, const double* y,
                        const int* incy);

namespace {

double Seconds_Since(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's order alone. The vector must not be empty. For {9,
// 1, 4, 2}, m is 2 and the result is 0.5 * (2 + 4) = 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

double Dot_Reference_Blas(const double* a, const double* b, const arma::uword n) {
  const int len = static_cast<int>(n), one = 1;
  return ddot_(&len, a, &one, b, &one);
}

// Each addition waits for the one before it, and strict floating-point order forbids the compiler
// to split the sum, so this loop shows the cost of a single dependency chain.
double Dot_One_Accumulator(const double* a, const double* b, const arma::uword n) {
  double s = 0.0;
  for (arma::uword i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

double Dot_Four_Scalars(const double* a, const double* b, const arma::uword n) {
  return Dot(Kernel::Portable, a, b, n);
}

#ifdef BENCH_SSE2
// Four independent sums of two doubles each let additions overlap instead of waiting on one chain.
// With n = 900 the main loop runs 112 times over 896 elements and the scalar tail adds the last 4.
double Dot_Sse2(const double* a, const double* b, const arma::uword n) {
  __m128d s0 = _mm_setzero_pd(), s1 = s0, s2 = s0, s3 = s0;
  arma::uword i = 0;
  // Written as i + 8 <= n because n is unsigned: n - 8 would wrap round for n below 8.
  for (; i + 8 <= n; i += 8) {
    s0 = _mm_add_pd(s0, _mm_mul_pd(_mm_loadu_pd(a + i), _mm_loadu_pd(b + i)));
    s1 = _mm_add_pd(s1, _mm_mul_pd(_mm_loadu_pd(a + i + 2), _mm_loadu_pd(b + i + 2)));
    s2 = _mm_add_pd(s2, _mm_mul_pd(_mm_loadu_pd(a + i + 4), _mm_loadu_pd(b + i + 4)));
    s3 = _mm_add_pd(s3, _mm_mul_pd(_mm_loadu_pd(a + i + 6), _mm_loadu_pd(b + i + 6)));
  }
  const __m128d s = _mm_add_pd(_mm_add_pd(s0, s1), _mm_add_pd(s2, s3));
  // Adds the two lanes: unpackhi copies the upper one down, and add_sd adds it to the lower.
  double sum = _mm_cvtsd_f64(_mm_add_sd(s, _mm_unpackhi_pd(s, s)));
  for (; i < n; ++i) sum += a[i] * b[i];
  return sum;
}
#endif

// May run only where Kernel_Available(Kernel::Avx2) holds; Sweep_Table checks that before it lists
// this kernel.
double Dot_Avx2(const double* a, const double* b, const arma::uword n) {
  return Dot(Kernel::Avx2, a, b, n);
}

// One row of the table. `prepare` runs off the clock and `run` on it, and `seconds` gains one
// entry per round.
struct Method {
  std::string name;
  bool kernel;  // an inner-product kernel (candidate for "fastest")
  std::function<void()> prepare, run;
  std::vector<double> seconds;
};

void Sweep_Table() {
  std::printf("n,p,G,method,kind,ns_per_element,ratio_to_fastest_kernel,changed_fraction\n");
  // The repetition counts are odd, so each median is a time that was really measured.
  struct Shape { arma::uword n, p, G; int reps; };
  const Shape shapes[] = {{900, 100, 1, 401}, {900, 100, 5, 201}, {9000, 200, 1, 101},
                          {9000, 200, 5, 41},   {90, 2000, 1, 401},  {90, 2000, 5, 201}};
  const double alpha = 0.5;
  for (const Shape& shape : shapes) {
    const arma::uword n = shape.n, p = shape.p, G = shape.G;
    // Seeding again for each shape gives shapes of equal n and p the same data, so their G = 1 and
    // G = 5 rows do not differ by the draw.
    arma::arma_rng::set_seed(42);
    arma::mat x_raw = std::sqrt(0.5) * arma::mat(n, p, arma::fill::randn);
    // One shared vector is added to all columns: own and shared parts each have variance 0.5, so
    // columns have unit variance and pairwise correlation 0.5 in expectation.
    x_raw.each_col() += std::sqrt(0.5) * arma::vec(n, arma::fill::randn);
    arma::vec truth(p, arma::fill::zeros);
    // Spreads the signal evenly: for p = 100 it sits at columns 0, 10, ..., 90 with values falling
    // from 2.0 to -1.6. The value at k = 5 is zero, so nine columns carry signal.
    for (arma::uword k = 0; k < 10; ++k) truth(k * (p / 10)) = 2.0 - 0.4 * k;
    const arma::vec y_raw = x_raw * truth + arma::vec(n, arma::fill::randn);
    arma::mat x, mu_x, sd_x;
    Standardise_Columns(x_raw, x, mu_x, sd_x);
    const arma::vec y = (y_raw - arma::mean(y_raw)) / arma::stddev(y_raw, 1);

    // A mid-path fit: the middle of the 100-value sparsity grid the package
    // builds (down to 1e-4 of the largest penalty when n > p, 1e-2 otherwise),
    // converged from a cold start.
    const double lambda_max = arma::abs(x.t() * y).max() / n / alpha;
    const double eps = n > p ? 1e-4 : 1e-2;
    // Entry 50, counted from 0, of 100 log-spaced values. For eps = 1e-4 the factor is about
    // 0.0096, for 1e-2 about 0.098.
    const double lambda_sparsity = lambda_max * std::pow(eps, 50.0 / 99.0);
    const double lambda_diversity = G > 1 ? 0.05 : 0.0;
    arma::mat betas0(p, G, arma::fill::zeros), res0(n, G);
    // Residuals must match the coefficients they are passed with: at all-zero coefficients each
    // model's residual is y itself.
    res0.each_col() = y;
    Quorvex_Solver(x, y, lambda_sparsity, lambda_diversity, alpha, G, 1e-12, 100000, res0,
                   betas0);
    std::vector<arma::mat> thresholds(G);
    for (arma::uword g = 0; g < G; ++g)
      thresholds[g] = lambda_diversity * beta_weights(betas0, g) + lambda_sparsity * alpha;
    const double denominator = (1 - alpha) * lambda_sparsity + 1;
    const arma::mat gradients0 = Gradients_From_Residuals(Fastest_Kernel(), x, res0);
    Cross_Product_Cache cache = Make_Cross_Product_Cache(p, p);
    {  // fill the cache up front: the sweep alone is timed
      // Works on copies, so the filling sweep moves neither betas0 nor gradients0, the state from
      // which the timed runs start. The cache itself is kept from run to run and is not part of
      // `restore`.
      arma::mat b = betas0, gr = gradients0;
      for (arma::uword g = 0; g < G; ++g)
        Cycling_Cached(Fastest_Kernel(), x, thresholds[g], denominator, g, gr, b, cache);
    }

    // The screened sweep starts from references taken at the converged fit,
    // as after a refresh along the path.
    Row_Tracker rows0;
    Reset_Row_Tracker(rows0, betas0);
    Screening screening0;
    Reset_Screening(screening0, Fastest_Kernel(), x, res0, betas0);
    const double sparsity_level = lambda_sparsity * alpha;

    arma::mat betas, res, gradients;
    Row_Tracker rows;
    Screening screening;
    // Writing to a volatile keeps the compiler from dropping inner products whose results nothing
    // else uses.
    volatile double sink = 0;
    // The sweeps update their state in place, so without this each run would start where the
    // previous one ended and do different work.
    const auto restore = [&]() {
      betas = betas0;
      res = res0;
      gradients = gradients0;
      rows = rows0;
      screening = screening0;
    };
    // Computes the p * G inner products that a full sweep needs, without any coefficient update.
    // `dot` is captured by value because it is a parameter that is gone when the returned closure
    // runs; the references are to locals of the shape loop, which outlive `methods`.
    const auto dots = [&](double (*dot)(const double*, const double*, arma::uword)) {
      return [&, dot]() {
        double s = 0;
        for (arma::uword g = 0; g < G; ++g)
          for (arma::uword j = 0; j < p; ++j) s += dot(x.colptr(j), res.colptr(g), n);
        sink = sink + s;
      };
    };
    const auto sweep = [&](void (*cycling)(const arma::mat&, const arma::mat&, const double&,
                                           const arma::uword&, arma::mat&, arma::mat&)) {
      return [&, cycling]() {
        for (arma::uword g = 0; g < G; ++g) cycling(x, thresholds[g], denominator, g, res, betas);
      };
    };

    // Built anew for each shape, so timings never mix between shapes.
    std::vector<Method> methods;
    methods.push_back({"reference BLAS ddot", true, restore, dots(Dot_Reference_Blas), {}});
    methods.push_back({"plain loop", true, restore, dots(Dot_One_Accumulator), {}});
    methods.push_back({"four scalar accumulators", true, restore, dots(Dot_Four_Scalars), {}});
#ifdef BENCH_SSE2
    methods.push_back({"SSE2, four accumulators", true, restore, dots(Dot_Sse2), {}});
#endif
    if (Kernel_Available(Kernel::Avx2))
      methods.push_back({"AVX2, four accumulators", true, restore, dots(Dot_Avx2), {}});
    methods.push_back({"sweep, plain (Plain_Sweep)", false, restore,
                       sweep([](const arma::mat& x_, const arma::mat& t, const double& d,
                                const arma::uword& g, arma::mat& r, arma::mat& b) {
                         Plain_Sweep(x_, t, d, g, r, b);
                       }),
                       {}});
    methods.push_back({"sweep, portable kernel", false, restore,
                       [&]() {
                         for (arma::uword g = 0; g < G; ++g)
                           Vector_Sweep(Kernel::Portable, x, thresholds[g], denominator,
                                          g, res, betas);
                       },
                       {}});
    methods.push_back({"sweep, as built (Cycling)", false, restore,
                       [&]() {
                         for (arma::uword g = 0; g < G; ++g)
                           Cycling(x, y, thresholds[g], denominator, g, res, betas);
                       },
                       {}});
    // Reads and updates `gradients` in place of `res`. Its time is still divided by n * p * G
    // below, so that it compares directly with the other rows.
    methods.push_back({"sweep, cached gradients", false, restore,
                       [&]() {
                         for (arma::uword g = 0; g < G; ++g)
                           Cycling_Cached(Fastest_Kernel(), x, thresholds[g], denominator, g,
                                          gradients, betas, cache);
                       },
                       {}});
    methods.push_back({"sweep, screened (Cycling_Screened)", false, restore,
                       [&]() {
                         for (arma::uword g = 0; g < G; ++g)
                           Cycling_Screened(Fastest_Kernel(), x, lambda_diversity,
                                            sparsity_level, denominator, g, res, betas,
                                            screening, rows, nullptr);
                       },
                       {}});

    // Round robin, one timed call of each method per round.
    for (int rep = 0; rep < shape.reps; ++rep) {
      // Interleaving the methods spreads a slow spell of the machine over all of them, and the
      // median then damps the outliers.
      for (Method& m : methods) {
        m.prepare();
        const auto start = std::chrono::steady_clock::now();
        m.run();
        m.seconds.push_back(Seconds_Since(start));
      }
    }
    restore();
    // One untimed sweep of the first model from the common start gives the share of coefficients
    // that still move: 3 changed out of 100 prints as 0.030. The same figure goes on each row of
    // the shape.
    Cycling(x, y, thresholds[0], denominator, 0, res, betas);
    const double changed =
        static_cast<double>(arma::accu(betas.col(0) != betas0.col(0))) / static_cast<double>(p);

    double fastest = 1e300;
    for (const Method& m : methods)
      if (m.kernel) fastest = std::min(fastest, Median(m.seconds));
    const double elements = static_cast<double>(n) * p * G;
    for (const Method& m : methods) {
      const double t = Median(m.seconds);
      // The name is quoted because some names contain a comma. As an example of the scaling, 45
      // microseconds over 90000 elements prints as 0.500 ns.
      std::printf("%u,%u,%u,\"%s\",%s,%.3f,%.3f,%.3f\n", n, p, G, m.name.c_str(),
                  m.kernel ? "kernel" : "sweep", 1e9 * t / elements, t / fastest, changed);
    }
  }
}

int Grid(char** argv) {
  const arma::uword n = std::atoi(argv[3]), p = std::atoi(argv[4]), L = std::atoi(argv[5]);
  const double alpha = std::atof(argv[6]), tolerance = std::atof(argv[7]);
  arma::mat x(n, p);
  arma::vec y(n), lambdas(L);
  std::ifstream in(argv[2], std::ios::binary);
  // Armadillo stores matrices column by column, as the file does, so x is read in one block
  // without reordering.
  in.read(reinterpret_cast<char*>(x.memptr()), sizeof(double) * n * p);
  in.read(reinterpret_cast<char*>(y.memptr()), sizeof(double) * n);
  in.read(reinterpret_cast<char*>(lambdas.memptr()), sizeof(double) * L);
  // One test covers the opening and all three reads: a failed open or short read sets the stream's
  // fail state, and later reads leave it set.
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  Trace trace;
  // The package's defaults otherwise: automatic mode, fastest kernel.
  Solver_Settings settings = Routine_Settings(alpha, 1, tolerance, 1000000);
  settings.trace = &trace;
  // The clock starts after the file is read, so input time is not counted.
  const auto start = std::chrono::steady_clock::now();
  Fit_Grid(x, y, Penalty_Path::Sparsity, lambdas, 0.0, settings);
  const double seconds = Seconds_Since(start);
  std::printf("%llu,%.4f,%llu,%llu,%llu,%llu,%llu\n",
              static_cast<unsigned long long>(trace.cycles), seconds,
              static_cast<unsigned long long>(trace.visits),
              static_cast<unsigned long long>(trace.skipped_visits),
              static_cast<unsigned long long>(trace.candidate_visits),
              static_cast<unsigned long long>(trace.refreshes),
              static_cast<unsigned long long>(trace.cached_points));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "sweep") == 0) {
    Sweep_Table();
    return 0;
  }
  // Eight counts the program name, the mode and the six values that Grid reads from argv[2] to
  // argv[7].
  if (argc == 8 && std::strcmp(argv[1], "grid") == 0) return Grid(argv);
  std::fprintf(stderr, "usage: hot_loop sweep | hot_loop grid FILE n p L alpha tolerance\n");
  // Exit status 2 marks wrong usage, apart from the 1 that Grid returns for a file it cannot read.
  return 2;
}

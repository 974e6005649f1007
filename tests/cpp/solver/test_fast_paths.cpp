// The fast paths compute the same iterates as the plain sweep: same
// coefficients up to rounding, same cycle counts, same errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "driver.h"
#include "paths.h"
#include "solver/cached.h"
#include "solver/reference.h"
#include "solver/screened.h"
#include "solver/state.h"
#include "test_support.h"

namespace {

std::vector<Kernel> Kernels_Here() {
  std::vector<Kernel> kernels{Kernel::Portable};
  if (Kernel_Available(Kernel::Avx2)) kernels.push_back(Kernel::Avx2);
  return kernels;
}

// Largest entry-wise difference relative to the largest entry of `reference`.
double Relative_Difference(const arma::mat& result, const arma::mat& reference) {
  if (reference.n_elem == 0) return result.n_elem == 0 ? 0.0 : arma::datum::inf;
  const double scale = std::max(1.0, arma::abs(reference).max());
  return arma::abs(result - reference).max() / scale;
}

// Gaussian design with pairwise column correlation `rho`, standardised to
// mean 0 and mean square 1, a sparse truth and unit noise.
struct Problem {
  arma::mat x;
  arma::vec y;
};

Problem Make_Problem(const arma::uword n, const arma::uword p, const double rho,
                     const int seed) {
  arma::arma_rng::set_seed(seed);
  arma::mat z(n, p, arma::fill::randn);
  const arma::vec common(n, arma::fill::randn);
  Problem problem;
  problem.x = std::sqrt(1 - rho) * z;
  problem.x.each_col() += std::sqrt(rho) * common;
  arma::vec truth(p, arma::fill::zeros);
  for (arma::uword k = 0; k < std::min<arma::uword>(p, 5); ++k)
    truth(k * (p / std::min<arma::uword>(p, 5))) = 2.0 - k;
  problem.y = problem.x * truth + arma::vec(n, arma::fill::randn);
  return problem;
}

void Standardise(Problem& problem) {
  arma::mat x_std, mu_x, sd_x;
  Standardise_Columns(problem.x, x_std, mu_x, sd_x);
  problem.x = x_std;
  problem.y -= arma::mean(problem.y);
  problem.y /= arma::stddev(problem.y, 1);
}

TEST(FastKernels, AgreeWithALongDoubleSumForEveryLength) {
  arma::arma_rng::set_seed(3);
  for (arma::uword n = 0; n < 70; ++n) {
    const arma::vec a(n, arma::fill::randn), b(n, arma::fill::randn), r0(n, arma::fill::randn);
    const double step = -0.75;
    long double dot = 0, fused = 0;
    arma::vec updated = r0;
    for (arma::uword i = 0; i < n; ++i) {
      dot += static_cast<long double>(a(i)) * b(i);
      updated(i) = r0(i) + step * a(i);
      fused += static_cast<long double>(b(i)) * updated(i);
    }
    const arma::mat targets(n, 4, arma::fill::randn);
    const double* columns[4] = {targets.colptr(0), targets.colptr(1), targets.colptr(2),
                                targets.colptr(3)};
    for (const Kernel kernel : Kernels_Here()) {
      SCOPED_TRACE("n = " + std::to_string(n) + ", kernel " + std::to_string(int(kernel)));
      EXPECT_NEAR(Dot(kernel, a.memptr(), b.memptr(), n), static_cast<double>(dot), 1e-13);
      double four[4];
      Dot4(kernel, a.memptr(), columns, four, n);
      for (int t = 0; t < 4; ++t) {
        long double exact = 0;
        for (arma::uword i = 0; i < n; ++i) exact += static_cast<long double>(a(i)) * columns[t][i];
        EXPECT_NEAR(four[t], static_cast<double>(exact), 1e-13) << "target " << t;
      }
      arma::vec r = r0;
      Axpy(kernel, r.memptr(), a.memptr(), step, n);
      EXPECT_LE(Relative_Difference(r, updated), 1e-15);
      r = r0;
      EXPECT_NEAR(Axpy_Dot(kernel, r.memptr(), a.memptr(), step, b.memptr(), n),
                  static_cast<double>(fused), 1e-13);
      EXPECT_LE(Relative_Difference(r, updated), 1e-15);
      r = r0;
      Axpy_Product(kernel, r.memptr(), a.memptr(), b.memptr(), step, n);
      EXPECT_LE(Relative_Difference(r, r0 + step * (a % b)), 1e-15);
      // The fused update leaves the residuals Axpy_Product leaves.
      const arma::vec product_updated = r;
      r = r0;
      long double product_fused = 0, linear = 0, square = 0;
      for (arma::uword i = 0; i < n; ++i) {
        product_fused += static_cast<long double>(targets(i, 0)) * product_updated(i);
        linear += static_cast<long double>(b(i)) * a(i);
        square += static_cast<long double>(b(i)) * a(i) * a(i);
      }
      EXPECT_NEAR(Axpy_Product_Dot(kernel, r.memptr(), a.memptr(), b.memptr(), step,
                                   targets.colptr(0), n),
                  static_cast<double>(product_fused), 1e-13);
      EXPECT_TRUE(arma::all(r == product_updated));
      double sum = 0, sum_of_squares = 0;
      Weighted_Sums(kernel, b.memptr(), a.memptr(), n, sum, sum_of_squares);
      EXPECT_NEAR(sum, static_cast<double>(linear), 1e-13);
      EXPECT_NEAR(sum_of_squares, static_cast<double>(square), 1e-13);
      long double total = 0;
      for (arma::uword i = 0; i < n; ++i) total += a(i);
      EXPECT_NEAR(Sum(kernel, a.memptr(), n), static_cast<double>(total), 1e-13);
    }
  }
}

// One sweep from a random start with random levels: the vectorised sweep
// (with each kernel, and Cycling itself) matches the plain formula.
TEST(FastSweep, MatchesThePlainSweepOnRandomProblems) {
  for (int seed = 1; seed <= 40; ++seed) {
    const arma::uword n = 5 + 37 * (seed % 7), p = 1 + 13 * (seed % 5), G = 1 + seed % 3;
    Problem problem = Make_Problem(n, p, 0.5, seed);
    Standardise(problem);
    arma::mat betas(p, G, arma::fill::randn);
    betas.elem(arma::find(arma::randu<arma::mat>(p, G) < 0.5)).zeros();
    arma::mat current_res = -problem.x * betas;
    current_res.each_col() += problem.y;
    const arma::mat thresholds = 0.3 * arma::randu<arma::mat>(p, 1);
    const double denominator = 1.2;

    for (arma::uword g = 0; g < G; ++g) {
      arma::mat plain_betas = betas, plain_res = current_res;
      Plain_Sweep(problem.x, thresholds, denominator, g, plain_res, plain_betas);
      std::vector<std::pair<arma::mat, arma::mat>> results;
      for (const Kernel kernel : Kernels_Here()) {
        arma::mat b = betas, r = current_res;
        Vector_Sweep(kernel, problem.x, thresholds, denominator, g, r, b);
        results.emplace_back(b, r);
      }
      arma::mat b = betas, r = current_res;
      Cycling(problem.x, problem.y, thresholds, denominator, g, r, b);
      results.emplace_back(b, r);
      for (const auto& result : results) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", model " + std::to_string(g));
        EXPECT_LE(Relative_Difference(result.first, plain_betas), 1e-12);
        EXPECT_LE(Relative_Difference(result.second, plain_res), 1e-12);
        // Coefficients at zero are exactly zero in both.
        EXPECT_TRUE(arma::all(arma::vectorise((result.first == 0) == (plain_betas == 0))));
      }
    }
  }
}

// The fast sweep reports the same failures, in the same order, and leaves
// the residuals consistent with the coefficients it has written.
TEST(FastSweep, FailsLikeThePlainSweep) {
  const arma::mat x = {{1, -1, 1}, {-1, 1, 1}, {1, 1, -1}, {-1, -1, -1}};
  const arma::vec y = {1, 2, 3, 4};
  const arma::mat thresholds(3, 1, arma::fill::zeros);
  struct Case {
    const char* what;
    arma::uword betas_rows, G, res_rows, g;
  };
  const Case cases[] = {{"model index too large", 3, 2, 4, 2},
                        {"betas without rows", 0, 2, 4, 0},
                        {"residuals of another length", 3, 2, 3, 0},
                        {"x wider than betas", 2, 2, 4, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    arma::mat plain_betas(c.betas_rows, c.G, arma::fill::zeros);
    arma::mat plain_res(c.res_rows, c.G, arma::fill::ones);
    std::string plain_message;
    try {
      Plain_Sweep(x, thresholds, 1.0, c.g, plain_res, plain_betas);
    } catch (const std::exception& e) {
      plain_message = e.what();
    }
    ASSERT_FALSE(plain_message.empty());
    for (const Kernel kernel : Kernels_Here()) {
      arma::mat betas(c.betas_rows, c.G, arma::fill::zeros);
      arma::mat res(c.res_rows, c.G, arma::fill::ones);
      try {
        Vector_Sweep(kernel, x, thresholds, 1.0, c.g, res, betas);
        ADD_FAILURE() << "no error";
      } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), plain_message);
      }
      EXPECT_LE(Relative_Difference(betas, plain_betas), 1e-15);
      EXPECT_LE(Relative_Difference(res, plain_res), 1e-15);
    }
  }
}

// The solver written out with the library's own reductions (weights by the
// matrix-vector product, means and maximum by Armadillo), cycles counted.
arma::uword Reference_Solver(const arma::mat& x, const arma::vec& y, const double lambda_sparsity,
                             const double lambda_diversity, const double alpha,
                             const arma::uword G, const double tolerance,
                             const arma::uword max_iter, arma::mat& current_res,
                             arma::mat& betas) {
  const double denominator = (1 - alpha) * lambda_sparsity + 1;
  const double level = lambda_sparsity * alpha;
  const auto cycle = [&]() {
    for (arma::uword g = 0; g < G; ++g) {
      const arma::mat thresholds = lambda_diversity * beta_weights(betas, g) + level;
      Plain_Sweep(x, thresholds, denominator, g, current_res, betas);
    }
  };
  cycle();
  arma::mat betas_old = betas;
  arma::uword iteration = 1;
  double max_change = 1;
  while (iteration <= max_iter && max_change > tolerance) {
    ++iteration;
    cycle();
    max_change = arma::max(arma::square(arma::vectorise(arma::mean(betas_old, 1)) -
                                        arma::vectorise(arma::mean(betas, 1))));
    betas_old = betas;
  }
  return iteration;
}

TEST(FastSolver, CyclesAndStopsAsTheSolverWrittenOut) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case { double tolerance; arma::uword max_iter; };
  const Case cases[] = {{1e-10, 500}, {1e-4, 500}, {1.0, 500}, {1e-10, 0}, {1e-10, 3}, {nan, 500}};
  for (int seed = 1; seed <= 6; ++seed)
    for (const Case& c : cases) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", tolerance " + std::to_string(c.tolerance) +
                   ", max_iter " + std::to_string(c.max_iter));
      const arma::uword n = 50, p = 12, G = 1 + seed % 4;
      Problem problem = Make_Problem(n, p, 0.5, 300 + seed);
      Standardise(problem);
      arma::mat betas(p, G, arma::fill::zeros), res(n, G);
      res.each_col() = problem.y;
      arma::mat ref_betas = betas, ref_res = res;
      const arma::uword expected = Reference_Solver(problem.x, problem.y, 0.05, 0.3, 0.7, G,
                                                    c.tolerance, c.max_iter, ref_res, ref_betas);
      for (const Sweep_Mode mode : {Sweep_Mode::Plain, Sweep_Mode::Screened}) {
        arma::mat b = betas, r = res;
        const arma::uword cycles = Solve_In_Mode(mode, Kernel::Portable, problem.x,
                                                 0.05, 0.3, 0.7, G, c.tolerance, c.max_iter, r, b);
        EXPECT_EQ(cycles, expected) << "mode " << int(mode);
        EXPECT_LE(Relative_Difference(b, ref_betas), 1e-13);
        EXPECT_LE(Relative_Difference(r, ref_res), 1e-13);
      }
    }
  // Without coefficients the first convergence test fails, as max() of nothing.
  for (const Sweep_Mode mode : {Sweep_Mode::Plain, Sweep_Mode::Screened}) {
    arma::mat x(5, 0), betas(0, 2), res(5, 2, arma::fill::zeros);
    EXPECT_EQ(Error_Text([&] {
                Solve_In_Mode(mode, Kernel::Portable, x, 0.1, 0.0, 1.0, 2, 0.5, 3,
                              res, betas);
              }),
              "max(): object has no elements");
  }
}

// Whole solves from a cold start: every path runs the same number of cycles
// and reaches the same coefficients.
TEST(FastSolver, EveryPathRunsTheSameCycles) {
  for (int seed = 1; seed <= 30; ++seed) {
    const arma::uword n = 40 + 31 * (seed % 5), p = 10 + 9 * (seed % 4), G = 1 + seed % 4;
    Problem problem = Make_Problem(n, p, 0.5, 100 + seed);
    Standardise(problem);
    const double lambda_max = arma::abs(problem.x.t() * problem.y).max() / n;
    const double lambda_sparsity = lambda_max * (0.05 + 0.1 * (seed % 3));
    const double lambda_diversity = (seed % 2) * 0.5;
    const double alpha = 0.5 + 0.25 * (seed % 3);
    const double tolerance = 1e-12;

    const auto solve = [&](const Sweep_Mode mode, const Kernel kernel, arma::uword& cycles) {
      arma::mat betas(p, G, arma::fill::zeros), current_res(n, G);
      current_res.each_col() = problem.y;
      cycles = Solve_In_Mode(mode, kernel, problem.x, lambda_sparsity,
                             lambda_diversity, alpha, G, tolerance, 1000, current_res, betas);
      return betas;
    };
    arma::uword plain_cycles = 0;
    const arma::mat plain = solve(Sweep_Mode::Plain, Kernel::Portable, plain_cycles);
    ASSERT_GT(plain_cycles, 2u);
    ASSERT_LT(plain_cycles, 1001u);
    for (const Kernel kernel : Kernels_Here()) {
      arma::uword vector_cycles = 0;
      const arma::mat vector = solve(Sweep_Mode::Vector, kernel, vector_cycles);
      for (const Sweep_Mode mode : {Sweep_Mode::Vector, Sweep_Mode::Cached, Sweep_Mode::Screened}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", mode " + std::to_string(int(mode)) +
                     ", kernel " + std::to_string(int(kernel)));
        arma::uword cycles = 0;
        const arma::mat betas = solve(mode, kernel, cycles);
        EXPECT_EQ(cycles, plain_cycles);
        EXPECT_LE(Relative_Difference(betas, plain), 1e-10);
        // The screened sweep computes what the vector sweep computes.
        if (mode == Sweep_Mode::Screened) EXPECT_TRUE(Bitwise_Equal_Up_To_Zero_Sign(betas, vector));
      }
    }
  }
}

// Every column the cache computes is x' x_j / n, and entries copied from an
// earlier column equal the ones computed directly, so the cached matrix is
// exactly symmetric.
TEST(FastSweep, CrossProductCacheHoldsTheGramMatrix) {
  Problem problem = Make_Problem(37, 23, 0.5, 5);
  Standardise(problem);
  const arma::uword p = 23;
  for (const Kernel kernel : Kernels_Here()) {
    Cross_Product_Cache cache = Make_Cross_Product_Cache(p, p);
    arma::mat betas(p, 1, arma::fill::ones);  // every coefficient moves in the first sweep
    arma::mat gradients = problem.x.t() * (problem.y - problem.x * betas) / 37.0;
    const arma::mat thresholds(p, 1, arma::fill::zeros);
    ASSERT_TRUE(Cycling_Cached(kernel, problem.x, thresholds, 1.0, 0, gradients, betas, cache));
    ASSERT_EQ(cache.used, p);
    arma::mat gram(p, p);
    for (arma::uword j = 0; j < p; ++j) gram.col(j) = cache.columns.col(cache.slot_of(j));
    EXPECT_TRUE(arma::all(arma::vectorise(gram == gram.t())));
    EXPECT_LE(arma::abs(gram - problem.x.t() * problem.x / 37.0).max(), 1e-13);
    // The gradients followed the changes: they are x' r / n for the new betas.
    const arma::mat expected = problem.x.t() * (problem.y - problem.x * betas) / 37.0;
    EXPECT_LE(arma::abs(gradients - expected).max(), 1e-12);
  }
}

// Whole grids, warm starts included, along both penalties; the shapes cover
// n > p, n < p and a cache too small for the variables in use (which sends
// the grid back to the residual sweep part way).
TEST(FastGrid, MatchesThePlainGridPointByPoint) {
  struct Case {
    arma::uword n, p, G;
    int which_lambda;
    double alpha, lambda_fixed;
    bool overflows;
  };
  // p >> n with several models, without diversity (the models then stay
  // alike and one sweep stands for all), with it, and along it.
  const Case cases[] = {{120, 30, 1, 1, 0.5, 0.0, false}, {120, 30, 3, 1, 0.9, 0.2, false},
                        {60, 150, 2, 1, 0.7, 0.1, true}, {80, 20, 4, 2, 0.6, 0.05, false},
                        {25, 80, 1, 1, 0.2, 0.0, true},  {30, 200, 5, 1, 1.0, 0.0, true},
                        {30, 160, 4, 1, 0.8, 0.3, true}, {30, 120, 6, 2, 0.5, 0.01, true}};
  int seed = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + ", p " + std::to_string(c.p) + ", G " +
                 std::to_string(c.G));
    const Problem problem = Make_Problem(c.n, c.p, 0.5, ++seed);
    const arma::vec grid = c.which_lambda == 1
                               ? Log_Spaced_Grid(0.8 / c.alpha, c.n > c.p ? 1e-3 : 1e-2, 30)
                               : arma::vec(arma::join_cols(arma::vec{0.0},
                                                           Log_Spaced_Grid(c.G, 1e-2, 10)));
    const Grid_Run plain = Grid_In_Mode(Sweep_Mode::Plain, Kernel::Portable, problem.x,
                                        problem.y, c.which_lambda, grid, c.lambda_fixed,
                                        c.alpha, c.G, 1e-14, 5000);
    for (const Kernel kernel : Kernels_Here()) {
      const Grid_Run vector = Grid_In_Mode(Sweep_Mode::Vector, kernel, problem.x, problem.y,
                                           c.which_lambda, grid, c.lambda_fixed, c.alpha, c.G,
                                           1e-14, 5000);
      for (const Sweep_Mode mode : {Sweep_Mode::Vector, Sweep_Mode::Cached, Sweep_Mode::Screened,
                                    Sweep_Mode::Automatic}) {
        SCOPED_TRACE("mode " + std::to_string(int(mode)));
        const Grid_Run fast = Grid_In_Mode(mode, kernel, problem.x, problem.y, c.which_lambda,
                                           grid, c.lambda_fixed, c.alpha, c.G, 1e-14, 5000);
        const double scale = std::max(1.0, arma::abs(plain.betas).max());
        EXPECT_LE(arma::abs(fast.betas - plain.betas).max() / scale, 1e-10);
        EXPECT_TRUE(arma::all(fast.cycles == plain.cycles));
        if (mode == Sweep_Mode::Cached) {
          if (c.p <= c.n) EXPECT_GT(fast.trace.cached_points, 0u);
          EXPECT_EQ(fast.trace.cached_points < grid.n_elem, c.overflows)
              << fast.trace.cached_points;
        }
        if (mode == Sweep_Mode::Screened) {
          for (arma::uword l = 0; l < grid.n_elem; ++l)
            EXPECT_TRUE(Bitwise_Equal_Up_To_Zero_Sign(fast.betas.slice(l), vector.betas.slice(l)));
          EXPECT_GT(fast.trace.skipped_visits, 0u);
        }
      }
    }
    // Quorvex_Grid runs the automatic mode with the fastest kernel.
    const arma::cube public_grid = Quorvex_Grid(problem.x, problem.y, c.which_lambda, grid,
                                                c.lambda_fixed, c.alpha, c.G, 1e-14, 5000);
    EXPECT_LE(arma::abs(public_grid - plain.betas).max() /
                  std::max(1.0, arma::abs(plain.betas).max()),
              1e-10);
  }
}

// Non-finite data take the residual sweep, so they spread exactly as there.
TEST(FastGrid, NonFiniteDataGiveThePlainResult) {
  Problem problem = Make_Problem(30, 6, 0.3, 11);
  problem.x(4, 2) = std::numeric_limits<double>::quiet_NaN();
  const arma::vec grid = Log_Spaced_Grid(1.0, 1e-2, 5);
  for (const Sweep_Mode mode : {Sweep_Mode::Cached, Sweep_Mode::Screened, Sweep_Mode::Automatic}) {
  const Grid_Run run = Grid_In_Mode(mode, Kernel::Fastest, problem.x, problem.y, 1, grid, 0.0,
                                    0.5, 2, 1e-10, 50);
  const arma::cube& fast = run.betas;
  const arma::cube plain = Grid_In_Mode(Sweep_Mode::Plain, Kernel::Portable, problem.x,
                                        problem.y, 1, grid, 0.0, 0.5, 2, 1e-10, 50)
                               .betas;
  EXPECT_EQ(run.trace.cached_points, 0u);
  EXPECT_EQ(run.trace.skipped_visits, 0u);
  ASSERT_EQ(fast.n_elem, plain.n_elem);
  for (arma::uword i = 0; i < fast.n_elem; ++i) {
    EXPECT_EQ(std::isnan(fast(i)), std::isnan(plain(i))) << "entry " << i;
    if (!std::isnan(plain(i))) EXPECT_NEAR(fast(i), plain(i), 1e-10) << "entry " << i;
  }
  EXPECT_TRUE(fast.has_nan());
  }
}

// The screened sweep at its edge: levels equal to the |z| the sweep itself
// computes, so that a bound without its rounding margins would skip a
// coefficient the sweep moves, or keep one it leaves. Bits of the vector
// sweep, sweep after sweep, as the levels fall.
TEST(ScreenedSweep, LevelsAtTheInnerProductsThemselves) {
  for (int seed = 1; seed <= 25; ++seed) {
    const arma::uword n = 8 + 13 * (seed % 4), p = 60 + 50 * (seed % 3), G = 1 + seed % 3;
    Problem problem = Make_Problem(n, p, 0.6, 500 + seed);
    Standardise(problem);
    for (const Kernel kernel : Kernels_Here()) {
      arma::mat betas(p, G, arma::fill::zeros), res(n, G);
      res.each_col() = problem.y;
      arma::mat ref_betas = betas, ref_res = res;
      Screening screening;
      Reset_Screening(screening, kernel, problem.x, res, betas);
      Row_Tracker rows;
      Reset_Row_Tracker(rows, betas);
      const double inverse_n = 1.0 / static_cast<double>(n);
      for (int sweep = 0; sweep < 6; ++sweep) {
        for (arma::uword g = 0; g < G; ++g) {
          // The level: the |z| of some column as the sweep computes it now.
          const arma::uword k = (seed * 7 + sweep * 13 + g) % p;
          const double z = ref_betas(k, g) +
                           Dot(kernel, problem.x.colptr(k), ref_res.colptr(g), n) * inverse_n;
          const double level = std::abs(z);
          const double lambda_diversity = sweep % 2 == 0 ? 0.0 : 0.05;
          arma::mat thresholds(p, 1);
          for (arma::uword j = 0; j < p; ++j) {
            double weight = 0;
            for (arma::uword h = 0; h < G; ++h) weight += h == g ? 0.0 : std::abs(ref_betas(j, h));
            thresholds(j) = lambda_diversity * weight + level;
          }
          Vector_Sweep(kernel, problem.x, thresholds, 1.0, g, ref_res, ref_betas);
          Cycling_Screened(kernel, problem.x, lambda_diversity, level, 1.0, g, res, betas,
                           screening, rows, nullptr);
          Update_Means(betas, rows);
          ASSERT_TRUE(Bitwise_Equal_Up_To_Zero_Sign(betas, ref_betas))
              << "seed " << seed << ", sweep " << sweep << ", model " << g;
          ASSERT_TRUE(Bitwise_Equal(res, ref_res));
        }
      }
    }
  }
}

// The screened sweep on inner products spread over many octaves (beyond
// the range the candidates are sorted by, and some exactly of rounding
// size), smallest first, with levels falling past them one by one from a
// fresh reference (where the cut is tightest, just below the level): every
// coordinate whose level is reached must be looked at. Bits of the vector
// sweep throughout.
TEST(ScreenedSweep, InnerProductsOverManyOctaves) {
  const arma::uword n = 40, p = 150;
  for (const arma::uword G : {1u, 2u}) {
    arma::arma_rng::set_seed(900 + G);
    Problem problem;
    problem.y = arma::vec(n, arma::fill::randn);
    problem.y -= arma::mean(problem.y);
    problem.x.set_size(n, p);
    for (arma::uword j = 0; j < p; ++j) {
      arma::vec noise(n, arma::fill::randn);
      noise -= arma::mean(noise);
      noise -= problem.y * (arma::dot(noise, problem.y) / arma::dot(problem.y, problem.y));
      const double share =
          j % 37 == 5 ? 0.0 : (j % 2 ? -1.0 : 1.0) * std::pow(2.0, -0.4 * double(p - 1 - j));
      problem.x.col(j) = share * problem.y + noise;
    }
    Standardise(problem);
    for (const Kernel kernel : Kernels_Here()) {
      arma::mat betas(p, G, arma::fill::zeros), res(n, G);
      res.each_col() = problem.y;
      arma::mat ref_betas = betas, ref_res = res;
      Screening screening;
      Reset_Screening(screening, kernel, problem.x, res, betas);
      Row_Tracker rows;
      Reset_Row_Tracker(rows, betas);
      const double inverse_n = 1.0 / static_cast<double>(n);
      for (arma::uword sweep = 0; sweep < 40; ++sweep) {
        if (sweep % 2 == 0) Reset_Screening(screening, kernel, problem.x, res, betas);
        for (arma::uword g = 0; g < G; ++g) {
          // Just below the |z| of a column further down the octaves each sweep.
          const arma::uword k = p - 1 - std::min<arma::uword>(p - 1, 3 * sweep + g);
          const double z = ref_betas(k, g) +
                           Dot(kernel, problem.x.colptr(k), ref_res.colptr(g), n) * inverse_n;
          const double level = 0.999 * std::abs(z);
          const double lambda_diversity = G > 1 && sweep % 3 == 0 ? 0.01 : 0.0;
          arma::mat thresholds(p, 1);
          for (arma::uword j = 0; j < p; ++j) {
            double weight = 0;
            for (arma::uword h = 0; h < G; ++h) weight += h == g ? 0.0 : std::abs(ref_betas(j, h));
            thresholds(j) = lambda_diversity * weight + level;
          }
          Vector_Sweep(kernel, problem.x, thresholds, 1.0, g, ref_res, ref_betas);
          Cycling_Screened(kernel, problem.x, lambda_diversity, level, 1.0, g, res, betas,
                           screening, rows, nullptr);
          Update_Means(betas, rows);
          ASSERT_TRUE(Bitwise_Equal_Up_To_Zero_Sign(betas, ref_betas))
              << "G " << G << ", sweep " << sweep << ", model " << g;
          ASSERT_TRUE(Bitwise_Equal(res, ref_res));
        }
      }
      // The levels reached coordinates far down the octaves.
      EXPECT_GT(arma::accu(ref_betas != 0), 20u);
    }
  }
}

// Penalty factors in the screened sweep: per-variable levels and
// denominators along a grid from warm starts, with the bits and cycles of
// the vector sweep given the same factors, and inner products skipped.
// Factors with zeros (no level to skip below), those of unscaled columns
// (sparsity 1/s, square 1/s^2) and all-zero sparsity factors.
TEST(ScreenedSweep, TakesPenaltyFactorsWithTheBitsOfTheVectorSweep) {
  struct Case {
    arma::uword n, p, G;
    double alpha, lambda_diversity;
    int factors;  // 0: with zeros, 1: unscaled columns, 2: sparsity factors all 0
  };
  const Case cases[] = {{30, 120, 1, 0.5, 0.0, 0}, {30, 150, 3, 0.8, 0.1, 0},
                        {25, 100, 2, 1.0, 0.05, 1}, {40, 90, 1, 0.3, 0.0, 1},
                        {20, 60, 2, 0.7, 0.02, 2}};
  int seed = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + ", p " + std::to_string(c.p) + ", G " +
                 std::to_string(c.G) + ", factors " + std::to_string(c.factors));
    // Weakly correlated columns: most inner products lie well below the
    // sparsity level, where only the factors tell which may be skipped.
    Problem problem = Make_Problem(c.n, c.p, 0.05, ++seed);
    Standardise(problem);
    Penalty_Factors factors;
    if (c.factors == 1) {
      const arma::vec scale = arma::linspace(0.2, 5.0, c.p);
      factors.sparsity = 1 / scale;
      factors.square = 1 / (scale % scale);
    } else {
      factors.sparsity.set_size(c.p);
      // (Coordinate 1 has factor 0 and comes before any change.)
      for (arma::uword j = 0; j < c.p; ++j)
        factors.sparsity[j] = j % 7 == 1 ? 0.0 : 0.5 + 0.5 * ((j + 3) % 4);
      if (c.factors == 2) factors.sparsity.zeros();
      factors.square = factors.sparsity;
    }
    const arma::vec grid = Log_Spaced_Grid(0.8 / c.alpha, 1e-2, 20);
    for (const Kernel kernel : Kernels_Here()) {
      Trace trace;
      Solver_Settings screened = Settings_For(Sweep_Mode::Screened, kernel, c.alpha, c.G, 1e-12,
                                              5000);
      screened.trace = &trace;
      const Solver_Settings vector = Settings_For(Sweep_Mode::Vector, kernel, c.alpha, c.G,
                                                  1e-12, 5000);
      const Standardised_Data data = Dense_Data(problem.x, problem.y, factors);
      Point_Solver fast(data, Plan_Fit(Facts_Of(data, true), screened), screened);
      Point_Solver reference(data, Plan_Fit(Facts_Of(data, true), vector), vector);
      fast.Start();
      reference.Start();
      for (arma::uword l = grid.n_elem; l-- > 0;) {  // from the largest penalty down
        const arma::uword cycles = fast.Fit(grid[l], c.lambda_diversity);
        ASSERT_EQ(cycles, reference.Fit(grid[l], c.lambda_diversity)) << "point " << l;
        ASSERT_TRUE(Bitwise_Equal_Up_To_Zero_Sign(fast.Betas(), reference.Betas()))
            << "point " << l;
      }
      if (c.factors != 2) EXPECT_GT(trace.skipped_visits, 0u);
      EXPECT_GT(arma::accu(reference.Betas() != 0), 0u);
    }
  }
}

}  // namespace

// Small helpers shared by the C++ suites.
#ifndef QUORVEX_TEST_SUPPORT_H
#define QUORVEX_TEST_SUPPORT_H

#include <cstring>
#include <exception>
#include <initializer_list>
#include <string>

#include "host.h"
#include "paths.h"
#include "solver/state.h"

// The message of the exception `call` raises, or "no error".
template <typename Call>
std::string Error_Text(Call&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// A one-column matrix (a brace list of one-element rows is ambiguous).
inline arma::mat Column(std::initializer_list<double> values) {
  return arma::mat(arma::vec(values));
}

// Same shape and the same bits in every element.
inline bool Bitwise_Equal(const arma::mat& a, const arma::mat& b) {
  if (a.n_rows != b.n_rows || a.n_cols != b.n_cols) return false;
  // memcmp must not see the null data pointer of an empty matrix.
  return a.n_elem == 0 || std::memcmp(a.memptr(), b.memptr(), a.n_elem * sizeof(double)) == 0;
}

// Same shape and the same values, with +0 and -0 taken as the same bits.
inline bool Bitwise_Equal_Up_To_Zero_Sign(const arma::mat& a, const arma::mat& b) {
  return Bitwise_Equal(a + 0.0, b + 0.0);
}

inline Solver_Settings Settings_For(const Sweep_Mode mode, const Kernel kernel,
                                    const double alpha, const arma::uword G,
                                    const double tolerance, const arma::uword max_iter) {
  Solver_Settings settings = Routine_Settings(alpha, G, tolerance, max_iter);
  settings.mode = mode;
  settings.kernel = kernel;
  return settings;
}

// Dense rows as they are (copied), with penalty factors (empty: all 1).
inline Standardised_Data Dense_Data(const arma::mat& x, const arma::vec& y,
                                    const Penalty_Factors& factors = Penalty_Factors()) {
  Standardised_Data data;
  data.x = x;
  data.y = y;
  data.factors = factors;
  return data;
}

// One solve in the given mode from (current_res, betas); returns the cycles.
// The cached mode leaves the residuals alone: they are recomputed here.
inline arma::uword Solve_In_Mode(const Sweep_Mode mode, const Kernel kernel, const arma::mat& x,
                                 const double lambda_sparsity,
                                 const double lambda_diversity, const double alpha,
                                 const arma::uword G, const double tolerance,
                                 const arma::uword max_iter, arma::mat& current_res,
                                 arma::mat& betas, Trace* trace = nullptr) {
  Solver_Settings settings = Settings_For(mode, kernel, alpha, G, tolerance, max_iter);
  settings.trace = trace;
  Solver_State state;
  Fit_Facts facts;
  facts.rows = x.n_rows;
  facts.columns = x.n_cols;
  facts.finite = x.is_finite() && current_res.is_finite() && betas.is_finite();
  facts.sane = lambda_sparsity >= 0 && lambda_diversity >= 0 && alpha >= 0 && alpha <= 1;
  Start_Solver_State(state, Plan_Fit(facts, settings), Resolved_Kernel(kernel), x, current_res,
                     betas);
  const arma::mat start_res = current_res, start_betas = betas;
  const arma::uword cycles =
      Solve(lambda_sparsity, lambda_diversity, settings, state, current_res, betas);
  if (!state.sweep->Keeps_Residuals()) current_res = start_res - x * (betas - start_betas);
  return cycles;
}

// A grid fit in the given mode, with the cycles of every point and the trace.
struct Grid_Run {
  arma::cube betas;
  arma::uvec cycles;
  Trace trace;
};

inline Grid_Run Grid_In_Mode(const Sweep_Mode mode, const Kernel kernel, const arma::mat& x,
                             const arma::vec& y, const int which_lambda, const arma::vec& grid,
                             const double fixed, const double alpha, const arma::uword G,
                             const double tolerance, const arma::uword max_iter) {
  Grid_Run run;
  Solver_Settings settings = Settings_For(mode, kernel, alpha, G, tolerance, max_iter);
  settings.trace = &run.trace;
  run.cycles.zeros(grid.n_elem);
  const Grid_Visitor record = [&](const Grid_Point& point) {
    run.cycles(point.index) = point.cycles;
  };
  run.betas = Fit_Grid(x, y, which_lambda == 1 ? Penalty_Path::Sparsity : Penalty_Path::Diversity,
                       grid, fixed, settings, &record);
  return run;
}

#endif

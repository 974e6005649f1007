// The logistic loss: its value, the deviance of the models' average
// probability, and the fit at one pair of penalties. Each model is fitted by
// quadratic approximations of its loss (working weights w_i p_i (1 - p_i),
// working residuals w_i (y_i - p_i)), each minimised by the weighted
// coordinate update with the levels of the squared loss (the elastic net
// and the diversity weights of the other models); the models take turns
// as the squared loss's cycles do.
#include "logistic.h"

#include "coordinate.h"
#include "kernels.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// log(1 + exp(t)) without overflow.
double Softplus(const double t) { return std::max(t, 0.0) + std::log1p(std::exp(-std::abs(t))); }

// y log(y / p) with 0 log 0 = 0, given log p.
double Relative_Entropy_Term(const double y, const double log_p) {
  return y > 0 ? y * (std::log(y) - log_p) : 0.0;
}

// Standardised dense columns; the inner products through the sweeps'
// kernels.
struct Dense_Columns {
  const arma::mat& x;
  Kernel kernel;
  bool Left_Out(arma::uword) const { return false; }
  double Dot(const arma::uword j, const double* r, double) const {
    return ::Dot(kernel, x.colptr(j), r, x.n_rows);
  }
  // sum_i v_i z_ij and sum_i v_i z_ij^2.
  void Weighted_Sums(const arma::uword j, const double* v, double, double& linear,
                     double& square) const {
    ::Weighted_Sums(kernel, v, x.colptr(j), x.n_rows, linear, square);
  }
  // The gradient of coordinate j at working residuals r (the offset of
  // Sparse_Columns stays 0).
  double Gradient(const arma::uword j, const double* r, double, double, double, double) const {
    return Dot(j, r, 0.0);
  }
  // r -= d v z_j (the offset of Sparse_Columns::Subtract stays 0).
  void Subtract(const arma::uword j, const double d, const double* v, double* r, double&) const {
    ::Axpy_Product(kernel, r, x.colptr(j), v, -d, x.n_rows);
  }
  // Subtract for coordinate k, then the gradient of j, in one pass over r.
  double Subtract_Then_Gradient(const arma::uword k, const double d, const double* v, double* r,
                                double&, const arma::uword j, double, double, double) const {
    return ::Axpy_Product_Dot(kernel, r, x.colptr(k), v, -d, x.colptr(j), x.n_rows);
  }
  // ||z_j|| over every row.
  double Norm(const arma::uword j) const {
    return std::sqrt(::Dot(kernel, x.colptr(j), x.colptr(j), x.n_rows));
  }
  // eta = a + Z b, b zero outside `coordinates`.
  void Linear_Predictor(const double a, const double* b,
                        const std::vector<arma::uword>& coordinates, double* eta) const {
    std::fill(eta, eta + x.n_rows, a);
    for (const arma::uword j : coordinates)
      if (b[j] != 0) ::Axpy(kernel, eta, x.colptr(j), b[j], x.n_rows);
  }
};

// A sparse x standardised on the fly: z_ij = (x_ij - m_j) / s_j.
struct Sparse_Columns {
  const Standardised_Sparse& design;
  bool Left_Out(const arma::uword j) const { return design.Left_Out(j); }
  double Dot(const arma::uword j, const double* r, const double r_total) const {
    const Sparse_View& x = design.x;
    double sum = 0.0;
    for (arma::uword k = x.col_ptrs[j]; k < x.col_ptrs[j + 1]; ++k)
      sum += x.values[k] * r[x.row_indices[k]];
    return (sum - design.means[j] * r_total) / design.scales[j];
  }
  void Weighted_Sums(const arma::uword j, const double* v, const double v_total, double& linear,
                     double& square) const {
    const Sparse_View& x = design.x;
    const double m = design.means[j], s = design.scales[j];
    double sum = 0.0, squares = 0.0, nonzero_weight = 0.0;
    for (arma::uword k = x.col_ptrs[j]; k < x.col_ptrs[j + 1]; ++k) {
      const double weight = v[x.row_indices[k]];
      const double d = x.values[k] - m;
      sum += weight * x.values[k];
      squares += weight * d * d;
      nonzero_weight += weight;
    }
    linear = (sum - m * v_total) / s;
    square = (squares + (v_total - nonzero_weight) * m * m) / (s * s);
  }
  // The gradient of coordinate j at working residuals r + offset v, whose
  // total is r_total (linear: sum_i v_i z_ij).
  double Gradient(const arma::uword j, const double* r, const double r_total, const double offset,
                  const double v_total, const double linear) const {
    return offset == 0 ? Dot(j, r, r_total)
                       : Dot(j, r, r_total - offset * v_total) + offset * linear;
  }
  double Subtract_Then_Gradient(const arma::uword k, const double d, const double* v, double* r,
                                double& offset, const arma::uword j, const double r_total,
                                const double v_total, const double linear) const {
    Subtract(k, d, v, r, offset);
    return Gradient(j, r, r_total, offset, v_total, linear);
  }
  // r + offset v -= d v z_j over the column's non-zeros: the part of the
  // centring every row shares goes to the offset.
  void Subtract(const arma::uword j, const double d, const double* v, double* r,
                double& offset) const {
    const Sparse_View& x = design.x;
    const double s = design.scales[j];
    offset += d * design.means[j] / s;
    for (arma::uword k = x.col_ptrs[j]; k < x.col_ptrs[j + 1]; ++k) {
      const arma::uword i = x.row_indices[k];
      r[i] -= d * v[i] * x.values[k] / s;
    }
  }
  double Norm(const arma::uword j) const {
    const Sparse_View& x = design.x;
    const double m = design.means[j];
    double squares = 0.0;
    for (arma::uword k = x.col_ptrs[j]; k < x.col_ptrs[j + 1]; ++k)
      squares += (x.values[k] - m) * (x.values[k] - m);
    const double zeros = static_cast<double>(x.n_rows - (x.col_ptrs[j + 1] - x.col_ptrs[j]));
    return std::sqrt(squares + zeros * m * m) / design.scales[j];
  }
  void Linear_Predictor(const double a, const double* b,
                        const std::vector<arma::uword>& coordinates, double* eta) const {
    const Sparse_View& x = design.x;
    double constant = a;
    for (const arma::uword j : coordinates)
      if (b[j] != 0) constant -= b[j] * design.means[j] / design.scales[j];
    std::fill(eta, eta + x.n_rows, constant);
    for (const arma::uword j : coordinates) {
      if (b[j] == 0) continue;
      const double factor = b[j] / design.scales[j];
      for (arma::uword k = x.col_ptrs[j]; k < x.col_ptrs[j + 1]; ++k)
        eta[x.row_indices[k]] += factor * x.values[k];
    }
  }
};

// What one model's fit reads: y, the observation weights (summing to
// `count`), the intercept flag and the penalties of its coordinates.
struct Model_Problem {
  const arma::vec& y;
  const arma::vec& weights;
  double count;
  const arma::vec& unit_weights;  // weights / count
  bool intercept;
  const arma::vec& levels;  // soft-thresholding level per coordinate
  const arma::vec& ridges;  // ridge coefficient per coordinate
  double tolerance;
  arma::uword max_iter;
  Kernel kernel;  // of the sums and updates over the rows
};

// The loss of one model at linear predictor eta, and its fitted
// probabilities, kept within the floor of 0 and 1, into `q` (one
// exponential per row serves both).
double Model_Loss(const Model_Problem& problem, const double* eta, double* q) {
  double loss = 0.0;
  for (arma::uword i = 0; i < problem.y.n_elem; ++i) {
    const double e = std::exp(-std::abs(eta[i]));
    // log(1 + e) rather than log1p(e), at half its cost: with e in (0, 1]
    // the difference is within a few units of 1e-16 per row, far below
    // the relative 1e-12 at which a step is judged.
    const double softplus = std::max(eta[i], 0.0) + std::log(1 + e);
    const double p = eta[i] >= 0 ? 1 / (1 + e) : e / (1 + e);
    q[i] = std::min(std::max(p, logistic_probability_floor), 1.0 - logistic_probability_floor);
    loss += problem.weights[i] * (softplus - problem.y[i] * eta[i]);
  }
  return loss / problem.count;
}

// The penalty of one model given its levels (b zero outside `coordinates`).
double Model_Penalty(const Model_Problem& problem, const double* b,
                     const std::vector<arma::uword>& coordinates) {
  double penalty = 0.0;
  for (const arma::uword j : coordinates)
    penalty += problem.levels[j] * std::abs(b[j]) + 0.5 * problem.ridges[j] * b[j] * b[j];
  return penalty;
}

// One model by penalised iteratively reweighted least squares, from its
// warm start, on its working set of coordinates. With `check_all`, those
// outside the set whose gradient at the converged fit of the set exceeds
// their level (the conditions of a zero coefficient checked on all the
// others, as glmnet does) join it, and the set is fitted again, until no
// coordinate outside it violates them (`added` is set when one joined). A
// quadratic step that raises the penalised objective is halved back toward
// the previous coefficients. Returns the coordinate visits made.
// The coordinates a model's fit visits; they stay in it for the rest of the
// fit at one pair of penalties.
// For the checks of the other coordinates: the gradients of all of them at
// the working residuals `reference` (carried from pair to pair in the
// solver's memory); a gradient at residuals r differs from its reference by
// at most ||z_j|| ||r - reference||, so a coordinate whose bound stays
// within its level needs no inner product.
struct Working_Set {
  std::vector<arma::uword> members;
  std::vector<unsigned char> in;  // p
  arma::vec reference, gradients;  // empty until the first check
  // The linear predictor that the model's last fit left, with its
  // probabilities and loss (carried in the memory too).
  arma::vec last_eta, last_q;
  double last_loss = 0.0;
  void Add(const arma::uword j) {
    members.push_back(j);
    in[j] = 1;
  }
};

template <typename Columns>
arma::uword Fit_Model(const Columns& columns, const Model_Problem& problem, double* b, double& a,
                      double* eta, Working_Set& working, arma::vec& norms, arma::vec& curvature,
                      arma::vec& linear, const bool check_all, const double first_share,
                      bool& added) {
  const arma::uword n = problem.y.n_elem, p = problem.levels.n_elem;
  arma::vec v(n), r(n), q(n);
  std::vector<double> b_old;
  std::vector<arma::uword>& set = working.members;
  std::vector<arma::uword> active;  // the set's non-zero coordinates at its last whole pass
  arma::uword visits = 0;
  double v_total = 0.0;
  // The working weights and residuals of the quadratic approximation at eta
  // (whose probabilities q the last objective left).
  const auto approximate = [&]() {
    for (arma::uword i = 0; i < n; ++i) {
      const double w = problem.unit_weights[i];
      v[i] = w * q[i] * (1 - q[i]);
      r[i] = w * (problem.y[i] - q[i]);
    }
    v_total = Sum(problem.kernel, v.memptr(), n);
  };
  // The loss at the start: the one the model's last fit left, while eta is
  // still its linear predictor.
  double loss;
  if (working.last_eta.n_elem == n && std::equal(eta, eta + n, working.last_eta.begin())) {
    q = working.last_q;
    loss = working.last_loss;
  } else {
    loss = Model_Loss(problem, eta, q.memptr());
  }
  double objective = loss + Model_Penalty(problem, b, set);
  // Adds to the set the coordinates outside it whose gradient exceeds
  // `share` of their level (true when one joined); the gradients all
  // computed afresh when the bounds leave more than a quarter of them to
  // compute.
  const auto check_others = [&](const double share) -> bool {
    approximate();
    const double r_total = Sum(problem.kernel, r.memptr(), n);
    bool fresh = working.reference.n_elem == 0;
    const double drift = fresh ? 0.0 : arma::norm(r - working.reference, 2);
    if (!fresh && norms.n_elem == 0) {
      // The columns' norms, once per solver (kept in its memory).
      norms.set_size(p);
      for (arma::uword j = 0; j < p; ++j) norms[j] = columns.Left_Out(j) ? 0.0 : columns.Norm(j);
    }
    if (!fresh) {
      arma::uword open = 0;
      for (arma::uword j = 0; j < p; ++j)
        if (!working.in[j] &&
            std::abs(working.gradients[j]) + norms[j] * drift > share * problem.levels[j])
          ++open;
      fresh = 4 * open > p;
    }
    if (fresh) {
      // The members' gradients are not computed: unbounded, for the pairs
      // at which they are outside the set.
      working.reference = r;
      working.gradients.set_size(p);
      working.gradients.fill(arma::datum::inf);
    }
    bool grown = false;
    for (arma::uword j = 0; j < p; ++j) {
      if (working.in[j]) continue;
      if (columns.Left_Out(j)) {
        if (fresh) working.gradients[j] = 0.0;
        continue;
      }
      if (!fresh && std::abs(working.gradients[j]) + norms[j] * drift <= share * problem.levels[j])
        continue;
      ++visits;
      const double gradient = columns.Dot(j, r.memptr(), r_total);
      if (fresh) working.gradients[j] = gradient;
      if (std::abs(gradient) > share * problem.levels[j]) {
        working.Add(j);
        grown = true;
      }
    }
    return grown;
  };
  // With a `first_share` > 0, the coordinates whose gradient at the warm
  // start exceeds that share of their level join before the first fit (the
  // earlier pairs' gradients bound most of them), so that the set is not
  // fitted once without those that the fit will need.
  if (first_share > 0 && check_others(first_share)) added = true;
  for (arma::uword round = 0; round < problem.max_iter; ++round) {
    // The fit on the working set.
    for (arma::uword outer = 0; outer < problem.max_iter; ++outer) {
      approximate();
      for (const arma::uword j : set)
        columns.Weighted_Sums(j, v.memptr(), v_total, linear[j], curvature[j]);
      b_old.resize(set.size());
      for (std::size_t k = 0; k < set.size(); ++k) b_old[k] = b[set[k]];
      const double a_old = a;
      // A pass over the whole set, then passes over the coordinates it left
      // non-zero until they settle, then the whole set again, until a pass
      // over the whole set settles: most of the set stays at zero.
      bool whole = true;
      active.clear();
      // The working residuals are r + offset v (a sparse x's updates keep
      // the centring that every row shares in the offset).
      double offset = 0.0;
      for (arma::uword pass = 0; pass < problem.max_iter; ++pass) {
        double r_total = Sum(problem.kernel, r.memptr(), n) + offset * v_total;
        double largest = 0.0;
        if (problem.intercept && v_total > 0) {
          const double d = r_total / v_total;
          if (d != 0) {
            a += d;
            Axpy(problem.kernel, r.memptr(), v.memptr(), -d, n);
            r_total -= d * v_total;
            largest = std::max(largest, v_total * d * d);
          }
        }
        if (whole) active.clear();
        // The residual update of the last coordinate that moved waits for
        // the next coordinate's gradient, with which it makes one pass over r.
        bool pending = false;
        arma::uword moved = 0;
        double step = 0.0;
        for (const arma::uword j : whole ? set : active) {
          if (!(curvature[j] > 0)) continue;
          ++visits;
          const double gradient =
              pending ? columns.Subtract_Then_Gradient(moved, step, v.memptr(), r.memptr(),
                                                       offset, j, r_total, v_total, linear[j])
                      : columns.Gradient(j, r.memptr(), r_total, offset, v_total, linear[j]);
          pending = false;
          const double updated =
              Soft_Thresholding(curvature[j] * b[j] + gradient, problem.levels[j]) /
              (curvature[j] + problem.ridges[j]);
          if (whole && updated != 0) active.push_back(j);
          if (updated == b[j]) continue;
          const double d = updated - b[j];
          b[j] = updated;
          pending = true;
          moved = j;
          step = d;
          r_total -= d * linear[j];
          largest = std::max(largest, curvature[j] * d * d);
        }
        if (pending) columns.Subtract(moved, step, v.memptr(), r.memptr(), offset);
        const bool settled = largest <= problem.tolerance;
        if (settled && whole) break;
        whole = settled;
      }
      columns.Linear_Predictor(a, b, set, eta);
      loss = Model_Loss(problem, eta, q.memptr());
      double updated = loss + Model_Penalty(problem, b, set);
      for (int halving = 0; halving < 30 && updated > objective * (1 + 1e-12) + 1e-300;
           ++halving) {
        for (std::size_t k = 0; k < set.size(); ++k) b[set[k]] = 0.5 * (b[set[k]] + b_old[k]);
        a = 0.5 * (a + a_old);
        columns.Linear_Predictor(a, b, set, eta);
        loss = Model_Loss(problem, eta, q.memptr());
        updated = loss + Model_Penalty(problem, b, set);
      }
      double change = problem.intercept ? v_total * (a - a_old) * (a - a_old) : 0.0;
      for (std::size_t k = 0; k < set.size(); ++k) {
        const double d = b[set[k]] - b_old[k];
        change = std::max(change, curvature[set[k]] * d * d);
      }
      objective = updated;
      if (change <= problem.tolerance) break;
    }
    if (!check_all || !check_others(1.0)) break;
    added = true;
  }
  working.last_eta = arma::vec(eta, n);
  working.last_q = q;
  working.last_loss = loss;
  return visits;
}

// The largest squared change of the row means of betas against `means`,
// which then takes the new means, over the rows `used` (the others are zero
// in every model and stay so).
double Mean_Change(const arma::mat& betas, const std::vector<arma::uword>& used,
                   arma::vec& means) {
  const double G = static_cast<double>(betas.n_cols);
  double largest = 0.0;
  for (const arma::uword j : used) {
    double sum = 0.0;
    for (arma::uword g = 0; g < betas.n_cols; ++g) sum += betas.at(j, g);
    const double updated = sum / G;
    largest = std::max(largest, (updated - means[j]) * (updated - means[j]));
    means[j] = updated;
  }
  return largest;
}

// Whether column g of m holds column 0's values (element by element: a
// matrix without rows has no column to view).
bool Column_Matches_First(const arma::mat& m, const arma::uword g) {
  for (arma::uword i = 0; i < m.n_rows; ++i)
    if (m.at(i, g) != m.at(i, 0)) return false;
  return true;
}

// Whether every model has model 0's coefficients, intercept and linear
// predictor.
bool Models_Alike(const arma::mat& betas, const arma::rowvec& intercepts, const arma::mat& eta) {
  for (arma::uword g = 1; g < betas.n_cols; ++g)
    if (intercepts[g] != intercepts[0] || !Column_Matches_First(betas, g) ||
        !Column_Matches_First(eta, g))
      return false;
  return true;
}

template <typename Columns>
arma::uword Solve_With(const Columns& columns, const arma::vec& y, const arma::vec& weights,
                       const double count, const Penalty_Factors& factors,
                       const Solver_Settings& settings, const double lambda_sparsity,
                       const double lambda_diversity, arma::mat& betas,
                       arma::rowvec& intercepts, arma::mat& eta, Logistic_Memory& memory) {
  const arma::uword p = betas.n_rows, G = betas.n_cols;
  const double alpha = settings.alpha;
  arma::vec levels(p), ridges(p);
  const arma::vec unit_weights = weights / count;
  const Model_Problem problem{y,
                              weights,
                              count,
                              unit_weights,
                              settings.data.intercept,
                              levels,
                              ridges,
                              settings.tolerance,
                              std::max<arma::uword>(1, settings.max_iter),
                              Resolved_Kernel(settings.kernel)};
  // Without a diversity penalty the models do not see each other: one
  // turn each is the fit.
  const bool coupled = G > 1 && lambda_diversity != 0;
  arma::vec means(p, arma::fill::zeros);  // of the models' coefficients
  arma::uword cycles = 0;
  Trace* trace = settings.trace;
  // Every model starts from the coordinates it uses. Coupled models cycle
  // on their sets until their average settles, then a cycle checks every
  // coordinate; the fit ends when such a cycle settles with no coordinate
  // added (the checks cost a pass over x each).
  std::vector<Working_Set> sets(G);
  // The coordinates in some model's set, in the order they first joined one.
  std::vector<arma::uword> used;
  std::vector<unsigned char> in_use(p, 0);
  const auto note_members = [&](const Working_Set& set) {
    for (const arma::uword j : set.members)
      if (!in_use[j]) {
        in_use[j] = 1;
        used.push_back(j);
      }
  };
  arma::vec& norms = memory.norms;  // of the columns, for the bounds of the checks
  // The quadratic approximation's sums of each coordinate of a set (filled
  // for the set before they are read).
  arma::vec curvature(p), linear(p);
  // sum over the models of |betas(j, h)|, kept as the models change.
  arma::vec total = arma::sum(arma::abs(betas), 1);
  std::vector<double> before;
  // The share of the levels beyond which a coordinate joins a set before
  // its first fit: 2 - (the last pair's sparsity penalty) / (this one), at
  // most 1 (the bound of the sequential strong rule, which a coordinate's
  // gradient rarely crosses when it stays at zero).
  const double first_share =
      memory.lambda_sparsity > 0 && lambda_sparsity > 0
          ? std::min(1.0, std::max(0.0, 2 - memory.lambda_sparsity / lambda_sparsity))
          : 1.0;
  memory.lambda_sparsity = lambda_sparsity;
  for (arma::uword g = 0; g < G; ++g) {
    sets[g].in.assign(p, 0);
    if (g < memory.references.size()) {
      sets[g].reference = std::move(memory.references[g]);
      sets[g].gradients = std::move(memory.gradients[g]);
      sets[g].last_eta = std::move(memory.etas[g]);
      sets[g].last_q = std::move(memory.probabilities[g]);
      sets[g].last_loss = memory.losses[g];
    }
    for (arma::uword j = 0; j < p; ++j)
      if (betas(j, g) != 0) sets[g].Add(j);
    note_members(sets[g]);
  }
  Mean_Change(betas, used, means);
  // Uncoupled models that start alike end alike: model 0's fit is theirs.
  const bool replicated = !coupled && G > 1 && Models_Alike(betas, intercepts, eta);
  const arma::uword fitted = replicated ? 1 : G;
  bool check = !coupled;
  while (true) {
    Check_Run(settings.control);
    ++cycles;
    bool added = false;
    for (arma::uword g = 0; g < fitted; ++g) {
      // The levels of model g: of its set, or of every coordinate when all
      // are checked; its diversity weight of j is the sum over all models
      // less its own.
      // (From memptr: without variables betas has no column memory to point into.)
      double* b = betas.memptr() + g * betas.n_rows;
      const auto set_level = [&](const arma::uword j) {
        const double sparsity = factors.Uniform() ? 1.0 : factors.sparsity[j];
        const double square = factors.Uniform() ? 1.0 : factors.square[j];
        const double weight = std::max(0.0, total[j] - std::abs(b[j]));
        levels[j] = lambda_sparsity * alpha * sparsity + lambda_diversity * square * weight;
        ridges[j] = lambda_sparsity * (1 - alpha) * square;
      };
      if (check) {
        for (arma::uword j = 0; j < p; ++j) set_level(j);
      } else {
        for (const arma::uword j : sets[g].members) set_level(j);
      }
      before.resize(sets[g].members.size());
      for (std::size_t k = 0; k < before.size(); ++k) before[k] = std::abs(b[sets[g].members[k]]);
      const arma::uword visits = Fit_Model(columns, problem, b, intercepts[g], eta.colptr(g),
                                           sets[g], norms, curvature, linear, check,
                                           check && cycles == 1 ? first_share : 0.0, added);
      note_members(sets[g]);
      if (trace != nullptr) trace->visits += visits;
      // Only its set changed (coordinates that joined it were zero before).
      for (std::size_t k = 0; k < sets[g].members.size(); ++k) {
        const arma::uword j = sets[g].members[k];
        total[j] += std::abs(b[j]) - (k < before.size() ? before[k] : 0.0);
      }
    }
    if (replicated) {
      // (Column views of a matrix without rows have no memory to point at.)
      for (arma::uword g = 1; g < G; ++g) {
        if (p > 0) betas.col(g) = betas.col(0);
        intercepts[g] = intercepts[0];
        if (eta.n_rows > 0) eta.col(g) = eta.col(0);
      }
    }
    if (!coupled || p == 0) break;
    const bool settled = Mean_Change(betas, used, means) <= settings.tolerance;
    if (cycles > settings.max_iter || (settled && check && !added)) break;
    check = settled;
  }
  memory.references.resize(G);
  memory.gradients.resize(G);
  memory.etas.resize(G);
  memory.probabilities.resize(G);
  memory.losses.resize(G);
  for (arma::uword g = 0; g < G; ++g) {
    memory.references[g] = std::move(sets[g].reference);
    memory.gradients[g] = std::move(sets[g].gradients);
    memory.etas[g] = std::move(sets[g].last_eta);
    memory.probabilities[g] = std::move(sets[g].last_q);
    memory.losses[g] = sets[g].last_loss;
  }
  if (trace != nullptr) {
    ++trace->solves;
    trace->cycles += cycles;
  }
  return cycles;
}

// The observation weights of dense rows (all 1 when not given).
arma::vec Dense_Weights(const Standardised_Data& data) {
  return data.weights.n_elem > 0 ? data.weights : arma::vec(data.Rows(), arma::fill::ones);
}

}  // namespace

void Start_Logistic(const Standardised_Data& data, const bool intercept, const arma::uword G,
                    arma::rowvec& intercepts, arma::mat& eta) {
  double start = 0.0;
  if (intercept) {
    const bool sparse = data.Kind() == Representation::Sparse;
    const arma::vec weights =
        sparse ? data.As<Standardised_Sparse>().row_weights : Dense_Weights(data);
    const double mean = arma::dot(weights, data.y) / arma::accu(weights);
    const double bounded = std::min(std::max(mean, logistic_probability_floor),
                                    1.0 - logistic_probability_floor);
    start = std::log(bounded / (1 - bounded));
  }
  intercepts.set_size(G);
  intercepts.fill(start);
  eta.set_size(data.Rows(), G);
  eta.fill(start);
}

arma::uword Solve_Logistic(const Standardised_Data& data, const Solver_Settings& settings,
                           const double lambda_sparsity, const double lambda_diversity,
                           arma::mat& betas, arma::rowvec& intercepts, arma::mat& eta,
                           Logistic_Memory& memory) {
  switch (data.Kind()) {
    case Representation::Dense: {
      const arma::vec weights = Dense_Weights(data);
      return Solve_With(Dense_Columns{data.As<arma::mat>(), Resolved_Kernel(settings.kernel)},
                        data.y, weights,
                        static_cast<double>(data.Rows()), data.factors, settings,
                        lambda_sparsity, lambda_diversity, betas, intercepts, eta, memory);
    }
    case Representation::Sparse: {
      const Standardised_Sparse& design = data.As<Standardised_Sparse>();
      return Solve_With(Sparse_Columns{design}, data.y, design.row_weights, design.count,
                        data.factors, settings, lambda_sparsity, lambda_diversity, betas,
                        intercepts, eta, memory);
    }
    default:
      throw std::logic_error("the logistic loss needs the rows of the data");
  }
}

double Logistic_Loss(const arma::vec& y, const arma::vec& weights, const arma::vec& eta) {
  double loss = 0.0;
  for (arma::uword i = 0; i < y.n_elem; ++i) {
    const double w = weights.n_elem > 0 ? weights[i] : 1.0;
    loss += w * (Softplus(eta[i]) - y[i] * eta[i]);
  }
  return loss / static_cast<double>(y.n_elem);
}

double Logistic_Objective(const arma::vec& y, const arma::vec& weights, const arma::mat& eta,
                          const arma::mat& betas, const double lambda_sparsity,
                          const double lambda_diversity, const double alpha) {
  double loss = 0.0;
  for (arma::uword g = 0; g < eta.n_cols; ++g) loss += Logistic_Loss(y, weights, eta.col(g));
  return (EN_penalty(betas, lambda_sparsity, alpha) + loss) +
         Diversity_Penalty(betas, lambda_diversity);
}

void Average_Log_Probabilities(const arma::mat& eta, arma::vec& log_p, arma::vec& log_q) {
  const arma::uword n = eta.n_rows, G = eta.n_cols;
  log_p.set_size(n);
  log_q.set_size(n);
  const double log_G = std::log(static_cast<double>(G));
  std::vector<double> lp(G), lq(G);
  for (arma::uword i = 0; i < n; ++i) {
    double top_p = -arma::datum::inf, top_q = -arma::datum::inf;
    for (arma::uword g = 0; g < G; ++g) {
      // Softplus(-t) and Softplus(t) share their logarithm.
      const double t = eta.at(i, g), shared = std::log1p(std::exp(-std::abs(t)));
      lp[g] = -(std::max(-t, 0.0) + shared);
      lq[g] = -(std::max(t, 0.0) + shared);
      top_p = std::max(top_p, lp[g]);
      top_q = std::max(top_q, lq[g]);
    }
    if (G == 1) {  // the average of one model is the model
      log_p[i] = lp[0];
      log_q[i] = lq[0];
      continue;
    }
    double sum_p = 0.0, sum_q = 0.0;
    for (arma::uword g = 0; g < G; ++g) {
      sum_p += std::exp(lp[g] - top_p);
      sum_q += std::exp(lq[g] - top_q);
    }
    log_p[i] = top_p + std::log(sum_p) - log_G;
    log_q[i] = top_q + std::log(sum_q) - log_G;
  }
}

double Binomial_Deviance(const arma::vec& y, const arma::vec& weights, const arma::vec& log_p,
                         const arma::vec& log_q) {
  double deviance = 0.0;
  for (arma::uword i = 0; i < y.n_elem; ++i) {
    const double w = weights.n_elem > 0 ? weights[i] : 1.0;
    if (!(w > 0)) continue;
    deviance += w * (Relative_Entropy_Term(y[i], log_p[i]) +
                     Relative_Entropy_Term(1 - y[i], log_q[i]));
  }
  return 2 * deviance;
}

double Binomial_Null_Deviance(const arma::vec& y, const arma::vec& weights, const bool intercept) {
  double mean = 0.5;
  if (intercept) {
    const arma::vec w = weights.n_elem > 0 ? weights : arma::vec(y.n_elem, arma::fill::ones);
    mean = arma::dot(w, y) / arma::accu(w);
  }
  const arma::vec log_p(y.n_elem, arma::fill::value(std::log(mean)));
  const arma::vec log_q(y.n_elem, arma::fill::value(std::log1p(-mean)));
  return Binomial_Deviance(y, weights, log_p, log_q);
}

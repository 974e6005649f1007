// The screened sweep: the vector sweep of Vector_Sweep, except that the
// inner product of a zero coefficient is not computed when a bound proves
// it cannot leave zero.
//
// A zero coefficient stays zero exactly when |x_j' r / n| <= its level, and
// no level is below lambda_sparsity * alpha. Two bounds on how far x_j' r
// can be from a value computed earlier, for columns with x_j' x_j <= s:
// 1. from the last exact visit of (j, g): every change d_k of model g since
//    then moved x_j' r by d_k x_j' x_k, at most |d_k| s;
// 2. from the reference residual r_ref of the last refresh:
//    |x_j' (r - r_ref)| <= sqrt(s) ||r - r_ref||, and ||r - r_ref||^2 is
//    followed change by change: moving r by d x_k adds
//    2 d (x_k' r - x_k' r_ref) + d^2 x_k' x_k, where x_k' r is the inner
//    product the sweep has just computed and x_k' r_ref is kept.
// Rounding: a computed inner product of length n is within
// gamma ||a|| ||b|| of the exact one (gamma = (2n + 16) u, u the unit
// roundoff, a generous form of n u / (1 - n u) for any order of summation),
// a residual update rounds each element by at most 2u of its size, and the
// running sums carry their own relative error; each bound adds these terms
// (see the margins below), so a skip is taken only where the exact sweep
// computes |z| <= level and writes zero. The values skipped are then those
// of Vector_Sweep bit for bit, apart from the sign of a zero: a skipped
// coefficient keeps its +0 where the sweep would write -0 for a negative z.
//
// Affine columns z_j = a_j (c_j - m_j v) (Sweep_Columns) are read through
// c_j: z_j' r = a_j (c_j' r - m_j v' r), with v' r taken at the start of
// the sweep, and an update adds d a_j c_j - d a_j m_j v in one pass. The
// margins then grow by kappa (screened.h) for the inner products, twice the
// rounding per element for an update, and, for the total v' r grown stale
// since the sweep began, kappa ||z_j|| (3 gamma kappa s sum|d| + slack) /
// ||v|| times ||v||: an exact update moves v' r by d v' z_k, at most
// 3 gamma kappa ||v|| ||z_k|| when m_k is the computed v' c_k / v' v, and
// the roundings of the updates move it by at most ||v|| times their norm.
//
// A sweep visits every coordinate, but only in words of 64 at a time: a
// coordinate whose coefficient is zero and whose |reference| is at most the
// cut that bound 2 leaves below the sparsity level (the lowest level of all)
// is not even looked at. The others (candidates: non-zero coefficients, and
// zero ones above the cut, marked bucket by bucket of |reference| as the cut
// falls, each coordinate once per refresh) get bound 1, their exact level
// and, failing both, the exact inner product.
//
// A refresh (one pass over x for the model) resets bound 2 once the inner
// products computed in vain since the last one (the coefficient stayed zero,
// well below its level) add up to 1/64 of a refresh: a tight bound 2 saves
// more inner products than the refreshes cost.
#include "coordinate.h"
#include "screened.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double unit_roundoff = std::numeric_limits<double>::epsilon() / 2;
constexpr arma::uword word_bits = 64;

inline void Set_Bit(std::vector<std::uint64_t>& bits, const arma::uword j) {
  bits[j / word_bits] |= std::uint64_t(1) << (j % word_bits);
}
inline void Clear_Bit(std::vector<std::uint64_t>& bits, const arma::uword j) {
  bits[j / word_bits] &= ~(std::uint64_t(1) << (j % word_bits));
}

// Buckets of |reference| a quarter octave wide below the largest one (the
// exponent and two leading mantissa bits of a non-negative double order it
// as its value does); the last bucket takes everything smaller.
constexpr arma::uword bucket_count = 64;
constexpr int bucket_shift = 50;

std::uint64_t Bucket_Key(const double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return (bits & ~(std::uint64_t(1) << 63)) >> bucket_shift;
}

// Counting sort of the coordinates into the buckets of m's reference;
// coordinates of sparsity factor 0 (no level to skip below) go into the
// first bucket, which every sweep marks.
void Sort_Into_Buckets(Model_Screening& m, const arma::vec* sparsity_factors) {
  const arma::uword p = m.bounds.size();
  const Coordinate_Bounds* bounds = m.bounds.data();
  std::uint64_t top = 0;
  for (arma::uword j = 0; j < p; ++j) top = std::max(top, Bucket_Key(bounds[j].reference));
  const auto bucket_of = [&](const arma::uword j) {
    if (sparsity_factors != nullptr && !((*sparsity_factors)[j] > 0)) return arma::uword(0);
    const std::uint64_t below_top = top - Bucket_Key(bounds[j].reference);
    return static_cast<arma::uword>(std::min<std::uint64_t>(below_top, bucket_count - 1));
  };
  m.bucket_start.assign(bucket_count + 1, 0);
  for (arma::uword j = 0; j < p; ++j) ++m.bucket_start[bucket_of(j) + 1];
  for (arma::uword b = 0; b < bucket_count; ++b) m.bucket_start[b + 1] += m.bucket_start[b];
  m.bucket_edge.resize(bucket_count);
  for (arma::uword b = 0; b + 1 < bucket_count; ++b) {
    const std::uint64_t bits = top >= b ? (top - b) << bucket_shift : 0;
    std::memcpy(&m.bucket_edge[b], &bits, sizeof bits);
  }
  m.bucket_edge[bucket_count - 1] = 0;
  m.order.resize(p);
  std::vector<arma::uword> next(m.bucket_start.begin(), m.bucket_start.end() - 1);
  for (arma::uword j = 0; j < p; ++j) m.order[next[bucket_of(j)]++] = j;
  m.marked_buckets = 0;
}

// Marks the buckets, largest first, until every coordinate left unmarked
// has |reference| at most `cut` (all of them when cut is not positive).
void Mark_Down_To(Model_Screening& m, const double cut) {
  while (m.marked_cut > cut && m.marked_buckets < bucket_count) {
    const arma::uword b = m.marked_buckets++;
    for (arma::uword k = m.bucket_start[b]; k < m.bucket_start[b + 1]; ++k)
      Set_Bit(m.unsafe_bits, m.order[k]);
    m.marked_cut = m.marked_buckets < bucket_count ? m.bucket_edge[b] : -arma::datum::inf;
  }
}

// Model m starts from its reference as it stands.
void Start_From_Reference(Model_Screening& m, const arma::vec* sparsity_factors) {
  for (Coordinate_Bounds& b : m.bounds) {
    b.last = b.reference;
    b.last_sum = 0;
  }
  m.marked_cut = arma::datum::inf;
  std::fill(m.unsafe_bits.begin(), m.unsafe_bits.end(), 0);
  Sort_Into_Buckets(m, sparsity_factors);
  m.change_sum = 0;
  m.change_terms = 0;
  m.drift = 0;
  m.drift_error = 0;
  m.update_slack = 0;
  m.distance_bound = 0;
  m.distance_tight = true;
  m.wasted = 0;
}

// The refresh of a model: reference and last inner products from its
// current residual, the candidates' order, the running sums and the drift
// back to zero.
void Refresh(const Kernel& kernel, const Sweep_Columns& x, const double* residual,
             const Screening& s, Model_Screening& m) {
  const arma::uword n = x.n_rows, p = x.n_cols();
  const double total = x.Affine() ? Dot(kernel, x.row_roots, residual, n) : 0.0;
  // Four columns at a time share the reads of the residuals (the bounds
  // allow any order of summation).
  arma::uword j = 0;
  for (; j + 4 <= p; j += 4) {
    const double* const columns[4] = {x.starts[j], x.starts[j + 1], x.starts[j + 2],
                                      x.starts[j + 3]};
    double dots[4];
    Dot4(kernel, residual, columns, dots, x.split);
    if (!x.One_Run()) {
      const double* const seconds[4] = {x.Second(j), x.Second(j + 1), x.Second(j + 2),
                                        x.Second(j + 3)};
      double more[4];
      Dot4(kernel, residual + x.split, seconds, more, x.Second_Length());
      for (arma::uword t = 0; t < 4; ++t) dots[t] += more[t];
    }
    for (arma::uword t = 0; t < 4; ++t)
      m.bounds[j + t].reference = Column_Inner(x, j + t, dots[t], total);
  }
  for (; j < p; ++j)
    m.bounds[j].reference = Column_Inner(x, j, Raw_Dot(kernel, x, j, residual), total);
  Start_From_Reference(m, s.sparsity_factors);
  const double norm = std::sqrt(Dot(kernel, residual, residual, n));
  m.reference_norm = norm * (1 + s.dot_error) + std::numeric_limits<double>::min();
  m.largest_norm = m.reference_norm;
}

}  // namespace

Sweep_Columns Columns_Of(const arma::mat& x) {
  Sweep_Columns columns;
  columns.n_rows = x.n_rows;
  columns.split = x.n_rows;
  columns.starts.resize(x.n_cols);
  for (arma::uword j = 0; j < x.n_cols; ++j) columns.starts[j] = x.colptr(j);
  return columns;
}

Sweep_Columns Columns_Of(const Standardised_View& x) {
  Sweep_Columns columns;
  columns.n_rows = x.n_rows;
  columns.split = x.split;
  columns.gap = x.gap;
  columns.starts = x.columns;
  columns.scales = x.scales.memptr();
  columns.shifts = x.shifts.memptr();
  columns.row_roots = x.row_roots.memptr();
  return columns;
}

void Reset_Screening(Screening& s, const Kernel& kernel, const arma::mat& x,
                     const arma::mat& current_res, const arma::mat& betas,
                     const Penalty_Factors* factors) {
  Reset_Screening(s, kernel, Columns_Of(x), current_res, betas, factors);
}

void Reset_Screening(Screening& s, const Kernel& kernel, const Sweep_Columns& x,
                     const arma::mat& current_res, const arma::mat& betas,
                     const Penalty_Factors* factors) {
  const arma::uword n = x.n_rows, p = x.n_cols(), G = current_res.n_cols;
  s.sparsity_factors = factors != nullptr ? &factors->sparsity : nullptr;
  s.least_factor = 1;
  if (factors != nullptr) {
    // No positive factor: 0, and bound 2 marks every coordinate.
    s.least_factor = arma::datum::inf;
    for (const double f : factors->sparsity)
      if (f > 0) s.least_factor = std::min(s.least_factor, f);
    if (!std::isfinite(s.least_factor)) s.least_factor = 0;
  }
  const arma::uword words = (p + word_bits - 1) / word_bits;
  Model_Screening fresh;
  fresh.bounds.assign(p, Coordinate_Bounds{0, 0, 0});
  fresh.nonzero_bits.assign(words, 0);
  fresh.unsafe_bits.assign(words, 0);
  s.models.assign(G, fresh);
  for (arma::uword g = 0; g < G && g < betas.n_cols; ++g)
    for (arma::uword j = 0; j < p && j < betas.n_rows; ++j)
      if (betas.at(j, g) != 0) Set_Bit(s.models[g].nonzero_bits, j);
  s.dot_error = (2.0 * n + 16) * unit_roundoff;
  s.column_squares.set_size(p);
  s.affine = x.Affine();
  s.kappa = 1;
  double largest = 0;
  if (!s.affine) {
    for (arma::uword j = 0; j < p; ++j) {
      s.column_squares[j] = Dot(kernel, x.starts[j], x.starts[j], n);
      largest = std::max(largest, s.column_squares[j]);
    }
  } else {
    const double root_norm = std::sqrt(Dot(kernel, x.row_roots, x.row_roots, n));
    for (arma::uword j = 0; j < p; ++j) {
      const double a = x.scales[j], shift = x.shifts[j];
      double centred = 0, raw = 0;
      for (arma::uword i = 0; i < n; ++i) {
        const double c = i < x.split ? x.starts[j][i] : x.Second(j)[i - x.split];
        const double d = c - shift * x.row_roots[i];
        centred += d * d;
        raw += c * c;
      }
      s.column_squares[j] = a * a * centred;
      largest = std::max(largest, s.column_squares[j]);
      s.kappa = std::max(s.kappa, std::abs(a) * (std::sqrt(raw) + std::abs(shift) * root_norm) /
                                      std::sqrt(s.column_squares[j]));
    }
    // (The rounding of the norms in kappa is well inside the factors.)
    s.kappa *= 1 + s.dot_error;
    s.dot_error *= 2.5 * s.kappa;
  }
  s.largest_square = largest * (1 + s.dot_error);
  for (arma::uword g = 0; g < G; ++g) {
    Model_Screening& m = s.models[g];
    // Models that start from the same residuals (every cold start) share
    // one pass over x.
    // (Pointers from memptr: x or the residuals may be empty.)
    const double* residual = current_res.memptr() + g * n;
    if (g > 0 && (n == 0 || std::memcmp(residual, current_res.memptr(), n * sizeof(double)) == 0)) {
      m.bounds = s.models[0].bounds;
      m.order = s.models[0].order;
      m.bucket_start = s.models[0].bucket_start;
      m.bucket_edge = s.models[0].bucket_edge;
      m.reference_norm = s.models[0].reference_norm;
      m.largest_norm = s.models[0].largest_norm;
    } else {
      Refresh(kernel, x, residual, s, m);
    }
  }
}

void Cycling_Screened(const Kernel& kernel, const arma::mat& x, const double& lambda_diversity,
                      const double& sparsity_level, const double& denominator,
                      const arma::uword& model_index, arma::mat& current_res,
                      arma::mat& betas, Screening& s, Row_Tracker& rows, Trace* trace,
                      const Penalty_Factors* factors, const double* denominators) {
  Cycling_Screened(kernel, Columns_Of(x), lambda_diversity, sparsity_level, denominator,
                   model_index, current_res, betas, s, rows, trace, factors, denominators);
}

void Cycling_Screened(const Kernel& kernel, const Sweep_Columns& x,
                      const double& lambda_diversity, const double& sparsity_level,
                      const double& denominator, const arma::uword& model_index,
                      arma::mat& current_res, arma::mat& betas, Screening& s, Row_Tracker& rows,
                      Trace* trace, const Penalty_Factors* factors, const double* denominators,
                      const bool in_use_only) {
  const arma::uword p = x.n_cols();
  if (p == 0) return;
  const arma::uword n = x.n_rows;
  const arma::uword g = model_index;
  double* residual = current_res.colptr(g);
  const double inverse_n = 1.0 / static_cast<double>(n);

  Model_Screening& m = s.models[g];
  if (64 * m.wasted > p) {
    Refresh(kernel, x, residual, s, m);
    if (trace != nullptr) ++trace->refreshes;
  }

  double* coefficients = betas.colptr(g);
  Coordinate_Bounds* bounds = m.bounds.data();
  double& marked_cut = m.marked_cut;
  std::vector<std::uint64_t>& nonzero_bits = m.nonzero_bits;
  std::vector<std::uint64_t>& unsafe_bits = m.unsafe_bits;
  double& change_sum = m.change_sum;
  double& change_terms = m.change_terms;
  double& drift = m.drift;
  double& drift_error = m.drift_error;
  double& slack = m.update_slack;
  double& largest_norm = m.largest_norm;
  const double u = unit_roundoff;
  const double gamma = s.dot_error;
  const double column_norm = std::sqrt(s.largest_square) * (1 + 2 * u);
  const double reference_norm = m.reference_norm;
  // |z| <= |x_j' r| / n times this (the product by 1/n rounds twice).
  const double to_level = inverse_n * (1 + 4 * u);
  // The lowest level of the coordinates that bound 2 may skip, in
  // inner-product units (sparsity_level * factor rounds to at least
  // sparsity_level * least positive factor).
  const double lowest = sparsity_level * s.least_factor / to_level * (1 - 4 * u);
  const double* sparsity_factors = factors != nullptr ? factors->sparsity.memptr() : nullptr;
  const double* square_factors = factors != nullptr ? factors->square.memptr() : nullptr;
  // Affine columns: v' r at the start of the sweep (its staleness adds
  // `stale` below to the error of an inner product; 0 for a matrix's).
  const bool affine = s.affine;
  const double total = affine ? Dot(kernel, x.row_roots, residual, n) : 0.0;
  const double kappa = s.kappa;
  const double update_factor = affine ? 4 * u : 2 * u;

  // Bounds that change only when a coefficient does, from the distance
  // bound; `tighten` first takes the square root of the drift where that is
  // smaller. A cut that falls below the marked one is tightened before more
  // coordinates are marked.
  double& distance = m.distance_bound;
  bool& tight = m.distance_tight;
  double residual_norm = 0, reach_reference = 0, cut = 0, stale = 0;
  const auto update_reach = [&](bool tighten) {
    if (affine)
      stale = kappa * column_norm * (3 * gamma * kappa * column_norm * change_sum + slack) *
              (1 + 8 * u);
    for (;;) {
      if (tighten && !tight) {
        const double exact = std::sqrt(std::max(drift, 0.0) + drift_error) * (1 + 2 * u);
        distance = std::min(distance, exact);
        tight = true;
      }
      residual_norm = reference_norm + distance;
      largest_norm = std::max(largest_norm, residual_norm);
      // Bound 2 beyond |reference(j)|: the distance, the rounding of the
      // reference and of the inner product the sweep would compute.
      reach_reference = column_norm * (distance + gamma * (2 * reference_norm + distance)) +
                        2 * stale;
      // Zero coefficients with |reference| at most the cut stay zero.
      cut = lowest - reach_reference;
      if (!(cut < marked_cut)) return;
      if (tight) return Mark_Down_To(m, cut);
      tighten = true;
    }
  };
  update_reach(false);

  Pending_Update pending;  // the residual update that is due
  arma::uword computed = 0, looked_at = 0;

  // The coordinates a sweep looks at in word w: the non-zero ones, and the
  // zero ones the cut made candidates unless the sweep keeps to those in use.
  const std::uint64_t candidates = in_use_only ? 0 : ~std::uint64_t(0);
  const auto looked_at_in = [&](const arma::uword w) {
    return nonzero_bits[w] | (unsafe_bits[w] & candidates);
  };
  const arma::uword words = nonzero_bits.size();
  for (arma::uword w = 0; w < words; ++w) {
    std::uint64_t bits = looked_at_in(w);
    while (bits != 0) {
      const arma::uword j = w * word_bits + static_cast<arma::uword>(__builtin_ctzll(bits));
      bits &= bits - 1;
      ++looked_at;
      const double old = coefficients[j];
      const double square_factor = square_factors != nullptr ? square_factors[j] : 1.0;
      const double sparsity_factor = sparsity_factors != nullptr ? sparsity_factors[j] : 1.0;
      const double own_sparsity = sparsity_level * sparsity_factor;  // the lowest level of j
      double level;
      if (old == 0) {
        // Bound 2 first (one value), then bound 1: |changes| since the last
        // visit, the updates' rounding since the refresh, and the rounding
        // of the inner product at the last visit and of the one due now.
        const Coordinate_Bounds& b = bounds[j];
        const auto bound_of = [&]() {
          const double by_reference = std::abs(b.reference) + reach_reference;
          if (by_reference * to_level <= own_sparsity) return by_reference * to_level;
          const double sum_error = 2 * change_terms * u * change_sum;
          const double by_last =
              std::abs(b.last) +
              (change_sum - b.last_sum + sum_error) * s.largest_square * (1 + 4 * u) +
              column_norm * (slack + gamma * (largest_norm + residual_norm)) + 2 * stale;
          return std::min(by_last, by_reference) * to_level;
        };
        double bound = bound_of();
        if (bound <= own_sparsity) continue;
        level = Zero_Level_Of(betas, rows, j, lambda_diversity, sparsity_level, square_factor,
                              sparsity_factor);
        if (bound <= level) continue;
        if (!tight) {
          update_reach(true);
          bound = bound_of();
          if (bound <= level) continue;
        }
      } else {
        level = Level_Of(betas, rows, j, g, lambda_diversity, sparsity_level, square_factor,
                         sparsity_factor);
      }

      ++computed;
      const double inner =
          Column_Inner(x, j, Raw_Dot_After_Pending(kernel, x, residual, pending, j), total);
      bounds[j].last = inner;
      bounds[j].last_sum = change_sum;

      const double updated = Coordinate_Update(
          old, inner * inverse_n, level, denominators != nullptr ? denominators[j] : denominator);
      coefficients[j] = updated;

      if (updated == old) {
        // Computed in vain, and well below the level: a fresh reference
        // would skip it.
        if (old == 0 && std::abs(inner) * to_level <= 0.75 * own_sparsity) ++m.wasted;
        continue;
      }
      const double step = old - updated;
      pending.column = j;
      pending.step = step;
      Note_Change(rows, j, g, old, updated);
      if (updated == 0) Clear_Bit(nonzero_bits, j);
      if (old == 0) Set_Bit(nonzero_bits, j);

      // The drift of the residual from its reference, and its rounding.
      const double square = s.column_squares[j];
      const double toward = inner - bounds[j].reference;
      const double moved = drift + 2 * step * toward + step * step * square;
      const double size = std::abs(drift) + 2 * std::abs(step * toward) + step * step * square;
      const double update_rounding =
          update_factor * (residual_norm + 2 * std::abs(step) * kappa * column_norm);
      double error = drift_error +
                     2 * std::abs(step) *
                         (gamma * column_norm * (reference_norm + residual_norm) +
                          2 * stale) +
                     step * step * square * gamma + 4 * u * size;
      // ||r - r_ref|| after the change in exact arithmetic, at most:
      const double grown = (distance + std::abs(step) * column_norm) * (1 + 4 * u);
      error += 2 * update_rounding * grown + update_rounding * update_rounding;
      drift = moved;
      drift_error = error * (1 + 8 * u);
      distance = (grown + update_rounding) * (1 + 2 * u);
      tight = false;
      slack += update_rounding;
      change_sum += std::abs(step);
      change_terms += 1;
      update_reach(false);
      // Coordinates of this word after j that the lower cut made candidates.
      const arma::uword position = j % word_bits;
      if (position + 1 < word_bits)
        bits = looked_at_in(w) & (~std::uint64_t(0) << (position + 1));
    }
  }
  Apply_Pending(kernel, x, residual, pending);
  if (trace != nullptr) {
    const arma::uword visited = in_use_only ? looked_at : p;
    trace->visits += visited;
    trace->skipped_visits += visited - computed;
    trace->candidate_visits += looked_at;
  }
}

namespace {

class Screened_Mode final : public Sweep {
 public:
  Screened_Mode(const Kernel& kernel, Sweep_Columns x, const arma::mat& current_res,
                 const arma::mat& betas, const Penalty_Factors* factors)
      : kernel_(kernel), x_(std::move(x)), factors_(factors) {
    Reset_Screening(screening_, kernel, x_, current_res, betas, factors);
  }
  Sweep_Mode Mode() const override { return Sweep_Mode::Screened; }
  bool Takes_Tracked_Levels() const override { return true; }
  bool Run(const arma::uword& g, const Sweep_Levels& levels, const double& denominator,
           arma::mat& current_res, arma::mat& betas, Trace* trace,
           const bool in_use_only) override {
    const double* denominators =
        levels.denominators != nullptr ? levels.denominators->memptr() : nullptr;
    Cycling_Screened(kernel_, x_, levels.lambda_diversity, levels.sparsity_level, denominator, g,
                     current_res, betas, screening_, *levels.rows, trace, factors_,
                     denominators, in_use_only);
    return true;
  }
  void Replicate_Model_Zero(arma::mat& current_res) override {
    Sweep::Replicate_Model_Zero(current_res);
    for (arma::uword h = 1; h < screening_.models.size(); ++h)
      screening_.models[h] = screening_.models[0];
  }

 private:
  const Kernel kernel_;
  const Sweep_Columns x_;
  const Penalty_Factors* factors_;
  Screening screening_;
};

}  // namespace

std::unique_ptr<Sweep> Make_Screened_Sweep(const Kernel& kernel, Sweep_Columns x,
                                           const arma::mat& current_res, const arma::mat& betas,
                                           const Penalty_Factors* factors) {
  return std::make_unique<Screened_Mode>(kernel, std::move(x), current_res, betas, factors);
}

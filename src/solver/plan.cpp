// The plan of a fit and of the folds of a cross-validation: the one place
// where the representation of the data and the sweep mode are chosen.
#include "solver.h"

#include <stdexcept>

arma::uword Standardised_Data::Rows() const {
  switch (Kind()) {
    case Representation::Dense:
      return As<arma::mat>().n_rows;
    case Representation::Sparse:
      return As<Standardised_Sparse>().x.n_rows;
    case Representation::Products:
      return 0;
    case Representation::Shared_Rows:
      return As<Standardised_View>().n_rows;
  }
  return 0;
}

arma::uword Standardised_Data::Columns() const {
  switch (Kind()) {
    case Representation::Dense:
      return As<arma::mat>().n_cols;
    case Representation::Sparse:
      return As<Standardised_Sparse>().x.n_cols;
    case Representation::Products:
      return As<Standardised_Products>().xtx.n_cols;
    case Representation::Shared_Rows:
      return As<Standardised_View>().columns.size();
  }
  return 0;
}

bool Standardised_Data::Finite() const {
  switch (Kind()) {
    case Representation::Dense:
      return As<arma::mat>().is_finite() && y.is_finite();
    case Representation::Sparse:
      return y.is_finite();
    case Representation::Products:
      return As<Standardised_Products>().xtx.is_finite() &&
             As<Standardised_Products>().xty.is_finite();
    case Representation::Shared_Rows:
      return As<Standardised_View>().finite && y.is_finite();
  }
  return false;
}

Fit_Facts Facts_Of(const Standardised_Data& data, const bool sane) {
  Fit_Facts facts;
  facts.representation = data.Kind();
  facts.rows = data.Rows();
  facts.columns = data.Columns();
  facts.finite = data.Finite();
  facts.sane = sane && facts.finite;
  facts.factors = &data.factors;
  return facts;
}

namespace {

bool Finite_And_Non_Negative(const arma::vec& values) {
  return values.is_finite() && !arma::any(values < 0);
}

// The representation, sweep mode and levels of a fit.
Fit_Plan Plan_Sweep(const Fit_Facts& facts, const Solver_Settings& settings) {
  Fit_Plan plan;
  plan.representation = facts.representation;
  if (settings.family == Family::Binomial) {
    // The logistic loss sweeps the rows with the working weights of each
    // quadratic approximation: dense rows or a sparse x, nothing cached.
    if (facts.representation != Representation::Dense &&
        facts.representation != Representation::Sparse)
      throw std::logic_error("the logistic loss needs the rows of the data");
    plan.loss = Loss::Logistic;
    plan.mode = Sweep_Mode::Plain;
    return plan;
  }
  const bool uniform = facts.factors == nullptr || facts.factors->Uniform();
  switch (facts.representation) {
    case Representation::Sparse:
      plan.mode = Sweep_Mode::Plain;
      plan.tracked = facts.sane && uniform;
      return plan;
    case Representation::Products:
      // Products fill no cache, so they never overflow.
      plan.mode = Sweep_Mode::Cached;
      plan.tracked = facts.sane && uniform;
      return plan;
    case Representation::Shared_Rows:
      // The cross-validation shares its rows only for sane fits.
      if (!facts.sane) throw std::logic_error("shared fold rows need finite data and sane penalties");
      plan.mode = Sweep_Mode::Screened;
      plan.tracked = true;
      return plan;
    case Representation::Dense:
      break;
  }
  const bool factors_sane =
      uniform || (Finite_And_Non_Negative(facts.factors->sparsity) &&
                  Finite_And_Non_Negative(facts.factors->square));
  Sweep_Mode mode = settings.mode;
  if (mode == Sweep_Mode::Automatic)
    mode = facts.columns <= facts.rows ? Sweep_Mode::Cached : Sweep_Mode::Screened;
  // (Non-finite values spread through the gradients differently than
  // through the residuals.)
  if (mode == Sweep_Mode::Cached &&
      (!facts.finite || facts.columns == 0 || settings.num_models == 0 || !uniform))
    mode = Sweep_Mode::Vector;
  if (mode == Sweep_Mode::Screened && !(facts.sane && facts.finite && factors_sane))
    mode = Sweep_Mode::Vector;
  plan.mode = mode;
  plan.tracked = (mode == Sweep_Mode::Cached || mode == Sweep_Mode::Screened) && facts.sane;
  // A cached fit (finite data, no factors) goes on along the residuals.
  plan.overflow_mode = facts.sane ? Sweep_Mode::Screened : Sweep_Mode::Vector;
  plan.overflow_tracked = facts.sane;
  return plan;
}

// The schedule of a fit: with settings.active_set every sweep keeps to the
// coefficients in use between full cycles, whatever its mode, so that fits
// of the same problem in other forms (a sparse x and the same matrix made
// dense, whole weights and repeated rows, with or without penalty factors)
// run the same updates in the same order whatever their shape.
Schedule Schedule_For(const Solver_Settings& settings) {
  return settings.active_set ? Schedule::Active_Set : Schedule::Full_Cycles;
}

}  // namespace

Fit_Plan Plan_Fit(const Fit_Facts& facts, const Solver_Settings& settings) {
  Fit_Plan plan = Plan_Sweep(facts, settings);
  if (plan.loss == Loss::Logistic) return plan;  // (its own working sets)
  plan.schedule = Schedule_For(settings);
  plan.overflow_schedule = Schedule_For(settings);
  plan.lasso_as_one = settings.active_set;
  return plan;
}

Representation Fold_Plan::For_Fold(const arma::uword columns,
                                   const arma::uword training_rows) const {
  if (columns == 0) return Representation::Dense;
  switch (folds) {
    case Representation::Products:
      // The cached sweep of a fold with more variables than rows would
      // hold cross-products larger than the fold's copy.
      return columns <= training_rows ? Representation::Products : Representation::Dense;
    case Representation::Shared_Rows:
      // Automatic takes the screened sweep only where p > n.
      return requested == Sweep_Mode::Screened || columns > training_rows
                 ? Representation::Shared_Rows
                 : Representation::Dense;
    default:
      return Representation::Dense;
  }
}

Fold_Plan Plan_Folds(const Folds_Facts& facts, const Solver_Settings& settings) {
  Fold_Plan plan;
  plan.requested = settings.mode;
  const Sweep_Mode mode = settings.mode;
  const arma::uword p = facts.columns;
  const bool usable = facts.sizes_agree && settings.num_models > 0 && p > 0;
  // Products where some fold has at least as many training rows as x has
  // variables: the shared sums are then at most the size of x.
  if (settings.folds_from_products && usable &&
      (mode == Sweep_Mode::Automatic || mode == Sweep_Mode::Cached) &&
      p <= facts.largest_training) {
    plan.folds = Representation::Products;
    return plan;
  }
  // Shared rows where every fold takes the screened sweep and x is large
  // enough for copies of it to cost memory (the threshold depends on the
  // shape alone, so the choice is the same on any number of threads).
  if (settings.folds_share_rows && usable && facts.shareable && facts.folds >= 2 &&
      facts.rows * p >= settings.shared_rows_min_values &&
      (mode == Sweep_Mode::Screened ||
       (mode == Sweep_Mode::Automatic && p > facts.largest_training))) {
    plan.folds = Representation::Shared_Rows;
    return plan;
  }
  return plan;
}

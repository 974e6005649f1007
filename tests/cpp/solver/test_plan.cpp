// The plan of a fit and of the folds: which sweep and which representation
// the facts of a fit and the settings give.
#include <gtest/gtest.h>

#include "solver.h"

#include <string>
#include <vector>

namespace {

// One row of the table: the facts of a fit, the sweep asked for, and then the sweep and tracking
// the plan must give. The name is printed when a check fails, since all rows run through the same
// loop.
struct Plan_Case {
  const char* name;
  Representation representation;
  arma::uword rows, columns;
  bool finite, sane;
  int factors;  // 0: none, 1: finite >= 0, 2: one infinite
  Sweep_Mode requested;
  Sweep_Mode mode;
  bool tracked;
};

TEST(FitPlan, EachFitTakesTheSweepItsFactsAllow) {
  using R = Representation;
  using M = Sweep_Mode;
  // Automatic splits on the shape: 10 columns on 50 rows give Cached, 80 columns on 50 rows give
  // Screened. The other rows show what overrides a request. Penalties that are not sane turn
  // Screened into Vector, while Cached keeps its sweep and loses only the tracking. Sparse fits
  // end in Plain and Products fits in Cached even when another sweep is requested.
  const std::vector<Plan_Case> cases = {
      {"automatic, p <= n", R::Dense, 50, 10, true, true, 0, M::Automatic, M::Cached, true},
      {"automatic, p > n", R::Dense, 50, 80, true, true, 0, M::Automatic, M::Screened, true},
      {"cached, data not finite", R::Dense, 50, 10, false, false, 0, M::Cached, M::Vector, false},
      {"cached with penalty factors", R::Dense, 50, 10, true, true, 1, M::Automatic, M::Vector,
       false},
      {"screened with factors", R::Dense, 50, 80, true, true, 1, M::Automatic, M::Screened, true},
      {"screened, a factor infinite", R::Dense, 50, 80, true, true, 2, M::Automatic, M::Vector,
       false},
      {"screened, penalties not sane", R::Dense, 50, 80, true, false, 0, M::Screened, M::Vector,
       false},
      {"cached, penalties not sane", R::Dense, 50, 10, true, false, 0, M::Cached, M::Cached,
       false},
      {"plain as asked", R::Dense, 50, 10, true, true, 0, M::Plain, M::Plain, false},
      {"no variables", R::Dense, 50, 0, true, true, 0, M::Automatic, M::Vector, false},
      {"sparse: its plain sweep", R::Sparse, 50, 80, true, true, 0, M::Screened, M::Plain, true},
      {"sparse with factors", R::Sparse, 50, 80, true, true, 1, M::Automatic, M::Plain, false},
      {"products: cached", R::Products, 0, 10, true, true, 0, M::Automatic, M::Cached, true},
      {"products with factors", R::Products, 0, 10, true, true, 1, M::Vector, M::Cached, false},
      {"shared rows: screened", R::Shared_Rows, 50, 80, true, true, 1, M::Automatic, M::Screened,
       true},
  };
  // One length of 80 serves the whole table because no row has more than 80 columns; the rows with
  // 10 columns get factors longer than they need.
  Penalty_Factors finite, infinite;
  finite.sparsity = finite.square = arma::vec(80, arma::fill::ones);
  infinite = finite;
  // A single infinite entry is enough to change the plan: with 50 rows and 80 columns, all-ones
  // factors still expect Screened, but this set expects Vector without tracking.
  infinite.square[3] = arma::datum::inf;
  for (const Plan_Case& c : cases) {
    Fit_Facts facts;
    facts.representation = c.representation;
    facts.rows = c.rows;
    facts.columns = c.columns;
    facts.finite = c.finite;
    facts.sane = c.sane;
    // The facts hold only a pointer, so both factor sets are declared outside the loop and outlive
    // each Plan_Fit call. A null pointer stands for a fit without factors.
    facts.factors = c.factors == 1 ? &finite : c.factors == 2 ? &infinite : nullptr;
    Solver_Settings settings = Routine_Settings(1.0, 3, 1e-8, 100);
    // The requested sweep has to be written after Routine_Settings, which builds the whole
    // settings object.
    settings.mode = c.requested;
    const Fit_Plan plan = Plan_Fit(facts, settings);
    // The representation is an input that the plan must carry through unchanged; only the sweep
    // and the tracking are chosen.
    EXPECT_EQ(plan.representation, c.representation) << c.name;
    EXPECT_EQ(plan.mode, c.mode) << c.name;
    EXPECT_EQ(plan.tracked, c.tracked) << c.name;
  }
}

TEST(FitPlan, ACachedFitGoesOnInTheScreenedSweepOnlyWhenItsPenaltiesAreSane) {
  Fit_Facts facts;
  facts.rows = 50;
  facts.columns = 10;
  const Solver_Settings settings = Routine_Settings(1.0, 3, 1e-8, 100);
  facts.sane = true;
  // 10 columns on 50 rows is the shape that plans a cached sweep, so the overflow fields describe
  // where that sweep continues. Only the sane flag differs between the two plans, which ties the
  // change from Screened to Vector to that flag alone.
  EXPECT_EQ(Plan_Fit(facts, settings).overflow_mode, Sweep_Mode::Screened);
  facts.sane = false;
  EXPECT_EQ(Plan_Fit(facts, settings).overflow_mode, Sweep_Mode::Vector);
  EXPECT_FALSE(Plan_Fit(facts, settings).overflow_tracked);
}

TEST(FitPlan, EveryFitTakesTheScheduleTheSettingsAsk) {
  using R = Representation;
  using S = Schedule;
  struct Case {
    const char* name;
    R representation;
    arma::uword rows, columns;
    bool sane, active_set;
    // The overflow schedule is compared for Dense rows only; in the other rows the value just
    // fills the column.
    S schedule, overflow;
  };
  const std::vector<Case> cases = {
      {"screened", R::Dense, 50, 80, true, true, S::Active_Set, S::Active_Set},
      {"screened, full cycles asked for", R::Dense, 50, 80, true, false, S::Full_Cycles,
       S::Full_Cycles},
      {"cached", R::Dense, 50, 10, true, true, S::Active_Set, S::Active_Set},
      {"cached, penalties not sane", R::Dense, 50, 10, false, true, S::Active_Set,
       S::Active_Set},
      {"vector (penalties not sane)", R::Dense, 50, 80, false, true, S::Active_Set,
       S::Active_Set},
      {"sparse, p > n", R::Sparse, 50, 80, true, true, S::Active_Set, S::Active_Set},
      {"sparse, p <= n", R::Sparse, 80, 50, true, true, S::Active_Set, S::Active_Set},
      {"sparse, not tracked", R::Sparse, 50, 80, false, true, S::Active_Set, S::Active_Set},
      {"products", R::Products, 0, 10, true, true, S::Active_Set, S::Active_Set},
      {"shared rows", R::Shared_Rows, 50, 80, true, true, S::Active_Set, S::Active_Set},
  };
  for (const Case& c : cases) {
    Fit_Facts facts;
    facts.representation = c.representation;
    facts.rows = c.rows;
    facts.columns = c.columns;
    facts.sane = c.sane;
    // Starts from default settings and not from Routine_Settings, because the latter asks for full
    // cycles, as the end of this test shows, and the table needs to set active_set itself.
    Solver_Settings settings;
    settings.mode = Sweep_Mode::Automatic;
    settings.active_set = c.active_set;
    const Fit_Plan plan = Plan_Fit(facts, settings);
    // The first two rows differ only in active_set and must give different schedules. The
    // remaining rows all ask for the active set and vary representation, shape and sanity, none of
    // which may change the schedule.
    EXPECT_EQ(plan.schedule, c.schedule) << c.name;
    if (c.representation == R::Dense) EXPECT_EQ(plan.overflow_schedule, c.overflow) << c.name;
  }
  // The registered routines' contract: every cycle full.
  Fit_Facts screened;
  screened.rows = 50;
  screened.columns = 80;
  screened.sane = true;
  // The same facts as the first row of the table give Active_Set there, so the full cycles here
  // come from the settings alone.
  EXPECT_EQ(Plan_Fit(screened, Routine_Settings(1.0, 3, 1e-8, 100)).schedule, S::Full_Cycles);
}

TEST(FitPlan, SharedRowsRefuseAFitThatIsNotSane) {
  Fit_Facts facts;
  facts.representation = Representation::Shared_Rows;
  facts.sane = false;
  // Unlike a dense fit, which falls back to the Vector sweep when its penalties are not sane, a
  // shared-rows fit has no fallback and must throw.
  EXPECT_THROW(Plan_Fit(facts, Solver_Settings()), std::logic_error);
}

// Covers two decisions in turn: what all folds share, from the full data and the largest training
// set, and then what one given fold uses. The second may fall back to Dense when the shared form
// does not suit that fold.
struct Folds_Case {
  const char* name;
  arma::uword rows, columns, largest_training;
  bool shareable;
  Sweep_Mode requested;
  bool products, share;
  arma::uword min_values;
  Representation folds;
  // A fold of `fold_columns` variables on `fold_rows` training rows.
  arma::uword fold_columns, fold_rows;
  Representation fold;
};

TEST(FoldPlan, FoldsShareWhatTheirSweepReadsAndCopyTheRest) {
  using R = Representation;
  using M = Sweep_Mode;
  // The shape is judged twice. With 20 columns and 90 training rows the folds share products, yet
  // a fold with only 15 rows has 20 > 15 and copies. For shared rows, a fold of 40 columns on 45
  // rows copies under Automatic but keeps sharing when Screened was requested. In the size
  // threshold row, 50 * 500 = 25000 values stay below 30000, so nothing is shared.
  const std::vector<Folds_Case> cases = {
      {"p <= n: products", 100, 20, 90, true, M::Automatic, true, true, 0, R::Products, 20, 90,
       R::Products},
      {"products: a fold with columns beyond its rows copies", 100, 20, 90, true, M::Cached, true,
       true, 0, R::Products, 20, 15, R::Dense},
      {"products not asked for", 100, 20, 90, true, M::Automatic, false, true, 0, R::Dense, 20, 90,
       R::Dense},
      {"products, the screened sweep asked for", 100, 20, 90, true, M::Screened, true, false, 0,
       R::Dense, 20, 90, R::Dense},
      {"p > n: shared rows", 50, 500, 45, true, M::Automatic, true, true, 0, R::Shared_Rows, 500,
       45, R::Shared_Rows},
      {"shared rows below the size threshold", 50, 500, 45, true, M::Automatic, true, true, 30000,
       R::Dense, 500, 45, R::Dense},
      {"shared rows, data not shareable", 50, 500, 45, false, M::Automatic, true, true, 0,
       R::Dense, 500, 45, R::Dense},
      {"shared rows, a fold automatic with fewer columns than rows", 50, 500, 45, true,
       M::Screened, true, true, 0, R::Shared_Rows, 40, 45, R::Shared_Rows},
      {"shared rows, automatic, a fold of few columns copies", 50, 60, 45, true, M::Automatic,
       false, true, 0, R::Shared_Rows, 40, 45, R::Dense},
      {"a fold without columns copies", 100, 20, 90, true, M::Automatic, true, true, 0,
       R::Products, 0, 90, R::Dense},
  };
  for (const Folds_Case& c : cases) {
    Folds_Facts facts;
    facts.rows = c.rows;
    facts.columns = c.columns;
    facts.folds = 5;
    facts.largest_training = c.largest_training;
    facts.shareable = c.shareable;
    Solver_Settings settings = Routine_Settings(1.0, 3, 1e-8, 100);
    settings.mode = c.requested;
    settings.folds_from_products = c.products;
    settings.folds_share_rows = c.share;
    settings.shared_rows_min_values = c.min_values;
    const Fold_Plan plan = Plan_Folds(facts, settings);
    EXPECT_EQ(plan.folds, c.folds) << c.name;
    // For_Fold takes the columns first and the rows second. Both have the same type, so swapping
    // them would compile and quietly test another shape.
    EXPECT_EQ(plan.For_Fold(c.fold_columns, c.fold_rows), c.fold) << c.name;
  }
}

}  // namespace

// Work on threads gives the results of one thread, failures and interrupts
// reach the caller, and the complete fit with settings is the registered one.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>

#include "host_capture.h"
#include "driver.h"
#include "paths.h"
#include "test_support.h"

namespace {

void Correlated_Data(const arma::uword n, const arma::uword p, const int seed, arma::mat& x,
                     arma::vec& y) {
  arma::arma_rng::set_seed(seed);
  x = arma::randn(n, p);
  const arma::mat common(n, p / 10 + 1, arma::fill::randn);
  for (arma::uword j = 0; j < p; ++j) x.col(j) = 0.7 * x.col(j) + 0.7 * common.col(j / 10);
  arma::vec beta(p, arma::fill::zeros);
  for (arma::uword k = 0; k < 6; ++k) beta(k * 7 % p) = 1.5 - 0.4 * k;
  y = x * beta + arma::randn(n) + 3.0;
}

}  // namespace

TEST(RunTasks, EveryTaskOnceAndTheFirstFailureInOrder) {
  for (const unsigned threads : {1u, 3u, 8u}) {
    std::vector<std::atomic<int>> runs(20);
    Run_Tasks(20, threads, nullptr, [&](const arma::uword i) { ++runs[i]; });
    for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
    // Tasks 5 and 12 fail: task 5's error is the one raised, whatever ran first.
    const std::string text = Error_Text([&] {
      Run_Tasks(20, threads, nullptr, [&](const arma::uword i) {
        if (i == 12) throw std::runtime_error("twelve");
        if (i == 5) throw std::runtime_error("five");
      });
    });
    EXPECT_EQ(text, "five") << threads << " threads";
  }
}

TEST(CrossValidation, FoldsOnThreadsGiveTheBitsOfOneThread) {
  struct Case { arma::uword n, p, G; Penalty_Path along; double fixed; };
  const Case cases[] = {{60, 300, 4, Penalty_Path::Sparsity, 0.0},
                        {60, 300, 4, Penalty_Path::Sparsity, 0.2},
                        {80, 20, 3, Penalty_Path::Diversity, 0.05}};
  int seed = 0;
  for (const Case& c : cases) {
    arma::mat x;
    arma::vec y;
    Correlated_Data(c.n, c.p, ++seed, x, y);
    const arma::vec grid = c.along == Penalty_Path::Sparsity
                               ? Log_Spaced_Grid(0.6, 0.02, 20)
                               : arma::vec(arma::join_cols(arma::vec{0.0}, Log_Spaced_Grid(3, 0.01, 8)));
    Solver_Settings settings = Settings_For(Sweep_Mode::Automatic, Kernel::Fastest, 0.9, c.G,
                                            1e-9, 10000);
    const std::vector<arma::uvec> folds = Contiguous_Folds(c.n, 7);
    const arma::mat one = CV_Fold_Errors(x, y, folds, c.along, grid, c.fixed, settings);
    settings.num_threads = 5;
    const arma::mat five = CV_Fold_Errors(x, y, folds, c.along, grid, c.fixed, settings);
    EXPECT_TRUE(Bitwise_Equal(one, five));
    // The registered routine is the sum over the folds.
    const arma::vec registered =
        CV_Quorvex(x, y, c.along == Penalty_Path::Sparsity ? 1 : 2, grid, c.fixed, 0.9, c.G, 7,
                   1e-9, 10000);
    EXPECT_TRUE(Bitwise_Equal(arma::sum(one, 1), registered));
  }
}

TEST(RunTasks, TasksRunTogetherEachHaveAThread) {
  // Every task waits until all have started: with fewer threads than tasks
  // it would wait for ever.
  for (const unsigned threads : {1u, 2u}) {
    std::mutex mutex;
    std::condition_variable all_in;
    arma::uword started = 0;
    Run_Tasks(6, threads, nullptr, [&](const arma::uword) {
      std::unique_lock<std::mutex> lock(mutex);
      ++started;
      all_in.notify_all();
      all_in.wait(lock, [&] { return started == 6; });
    }, true);
    EXPECT_EQ(started, 6u);
  }
}

TEST(CrossValidation, AnEarlyStopEndsEveryFoldAtThePointItsRuleSays) {
  // The folds advance in lockstep: the rule sees every fold at the same
  // point, the rows fitted are those of the whole cross-validation, and
  // neither depends on the number of threads; in either order of the grid.
  arma::mat x;
  arma::vec y;
  Correlated_Data(60, 120, 21, x, y);
  const arma::vec grid = arma::join_cols(arma::vec{0.0}, Log_Spaced_Grid(4, 0.01, 12));
  const arma::uword L = grid.n_elem;
  const std::vector<arma::uvec> folds = Contiguous_Folds(60, 6);
  Solver_Settings settings = Settings_For(Sweep_Mode::Automatic, Kernel::Fastest, 1.0, 4, 1e-9,
                                          10000);
  const auto down = Grid_Order::Largest_First, up = Grid_Order::Smallest_First;
  // (A stop at the last point of the order: the rule never says stop. A
  // window: the rule is asked at that many points only, then the folds run
  // apart to the end.)
  // A slack: folds run that many points ahead of the slowest, and may fit
  // up to that many less one past the stop (their work not counted).
  struct Case {
    Grid_Order order;
    arma::uword stop_at;
    unsigned threads;
    arma::uword window;
    arma::uword slack = 1;
  };
  for (const Case c : {Case{down, 8, 1, 0}, Case{down, 8, 2, 0}, Case{down, 8, 6, 0},
                       Case{down, 0, 3, 0}, Case{down, 12, 4, 0}, Case{up, 4, 1, 0},
                       Case{up, 4, 6, 0}, Case{up, 0, 2, 0}, Case{up, L - 1, 3, 0},
                       Case{up, 4, 3, 5}, Case{up, 6, 3, 4}, Case{down, 2, 6, 3},
                       Case{down, 8, 2, 0, 2}, Case{up, 4, 3, 0, 3}, Case{up, 6, 4, 4, 2},
                       Case{down, 0, 5, 0, 3}, Case{up, 3, 1, 0, 2}}) {
    settings.order = c.order;
    settings.num_threads = 1;
    const arma::mat whole =
        CV_Fold_Errors(x, y, folds, Penalty_Path::Diversity, grid, 0.1, settings);
    const bool smallest_first = c.order == up;
    // The rows of the points fitted up to point `index`.
    const auto fitted_to = [&](const arma::mat& m, const arma::uword index) {
      return smallest_first ? arma::mat(m.rows(0, index)) : arma::mat(m.rows(index, L - 1));
    };
    const arma::uword last = smallest_first ? L - 1 : 0;
    settings.num_threads = c.threads;
    Trace trace;
    settings.trace = &trace;
    std::vector<arma::uword> asked;
    CV_Early_Stop early;
    early.window = c.window;
    early.slack = c.slack;
    early.rule = [&](const arma::mat& fold_errors, const arma::uword index) {
      asked.push_back(index);
      // Every fold's error at this point and the ones before it is there.
      EXPECT_TRUE(Bitwise_Equal(fitted_to(fold_errors, index), fitted_to(whole, index)));
      return index == c.stop_at;
    };
    const arma::mat errors =
        CV_Fold_Errors(x, y, folds, Penalty_Path::Diversity, grid, 0.1, settings, {}, &early);
    settings.trace = nullptr;
    // (The points up to the stop, in the order fitted.)
    const arma::uword to_stop = smallest_first ? c.stop_at + 1 : L - c.stop_at;
    const bool stops = c.stop_at != last && (c.window == 0 || to_stop <= c.window);
    EXPECT_EQ(early.stopped, stops) << c.threads;
    if (stops) EXPECT_EQ(early.stopped_at, c.stop_at) << c.threads;
    const arma::uword end = stops ? c.stop_at : last;
    EXPECT_TRUE(Bitwise_Equal(fitted_to(errors, end), fitted_to(whole, end)));
    const arma::uword points = stops ? to_stop : L;
    EXPECT_EQ(arma::uvec(arma::find_nonfinite(errors)).n_elem, (L - points) * folds.size());
    // Asked once per point in the order fitted (not at the end of the grid,
    // nor past the window).
    ASSERT_EQ(asked.size(), std::min({points, L - 1, c.window > 0 ? c.window : L}));
    for (std::size_t i = 0; i < asked.size(); ++i)
      EXPECT_EQ(asked[i], smallest_first ? i : L - 1 - i);
    // The trace counts the points kept, whatever the folds fitted past the
    // stop.
    EXPECT_EQ(trace.solves, folds.size() * points);
  }
  settings.order = down;
  // A fold that fails (here through the rule) ends the lockstep and is raised.
  settings.num_threads = 3;
  CV_Early_Stop failing;
  failing.rule = [](const arma::mat&, const arma::uword index) -> bool {
    if (index == 9) throw std::runtime_error("rule failed");
    return false;
  };
  EXPECT_EQ(Error_Text([&] {
              CV_Fold_Errors(x, y, folds, Penalty_Path::Diversity, grid, 0.1, settings, {},
                             &failing);
            }),
            "rule failed");
}

TEST(CompleteFit, SettingsOfTheRegisteredRoutineGiveItsFitOnAnyNumberOfThreads) {
  arma::mat x;
  arma::vec y;
  Correlated_Data(50, 200, 7, x, y);
  const Quorvex_Fit registered = Main_Quorvex(x, y, 12, 6, 1.0, 4, 1e-7, 5000, 5);
  for (const unsigned threads : {1u, 4u}) {
    Complete_Fit_Settings settings;
    settings.solver = Settings_For(Sweep_Mode::Automatic, Kernel::Fastest, 1.0, 4, 1e-7, 5000);
    settings.solver.num_threads = threads;
    Trace trace;
    settings.solver.trace = &trace;
    settings.num_lambdas_sparsity = 12;
    settings.num_lambdas_diversity = 6;
    settings.num_folds = 5;
    settings.choice.rule = Proposal_Rule::Specified;  // the registered routine's alternation
    const Complete_Fit_Result result = Complete_Fit(x, y, settings);
    EXPECT_TRUE(Bitwise_Equal(result.fit.betas.slice(0), registered.betas.slice(0)));
    EXPECT_EQ(arma::size(result.fit.betas), arma::size(registered.betas));
    EXPECT_TRUE(arma::all(arma::vectorise(result.fit.betas == registered.betas)));
    EXPECT_EQ(result.fit.lambda_sparsity_opt, registered.lambda_sparsity_opt);
    EXPECT_EQ(result.fit.lambda_diversity_opt, registered.lambda_diversity_opt);
    EXPECT_EQ(result.fit.cv_mse_opt, registered.cv_mse_opt);
    EXPECT_TRUE(Bitwise_Equal(result.fit.lambdas_diversity, registered.lambdas_diversity));
    // Every step is on record; the first is the sparsity CV at diversity 0.
    ASSERT_GE(result.steps.size(), 2u);
    EXPECT_EQ(result.steps[0].along, Penalty_Path::Sparsity);
    EXPECT_EQ(result.steps[0].lambda_fixed, 0.0);
    EXPECT_EQ(result.steps[0].fold_errors.n_cols, 5u);
    EXPECT_EQ(trace.passes, result.steps.back().pass > 0 ? result.steps.back().pass : trace.passes);
    EXPECT_GT(trace.cycles, 0u);
  }
}

TEST(CompleteFit, SplitsAreAveragedAndAContiguousSplitIsTheDefault) {
  arma::mat x;
  arma::vec y;
  Correlated_Data(40, 60, 11, x, y);
  Complete_Fit_Settings settings;
  settings.solver = Settings_For(Sweep_Mode::Automatic, Kernel::Fastest, 1.0, 3, 1e-7, 5000);
  settings.num_lambdas_sparsity = 8;
  settings.num_lambdas_diversity = 4;
  settings.num_folds = 4;
  const Complete_Fit_Result contiguous = Complete_Fit(x, y, settings);
  settings.splits = {Contiguous_Folds(40, 4)};
  const Complete_Fit_Result given = Complete_Fit(x, y, settings);
  EXPECT_TRUE(Bitwise_Equal(contiguous.steps[0].errors, given.steps[0].errors));
  // Two splits: the errors of the first step are the mean of the two.
  std::vector<arma::uvec> other(4);
  for (arma::uword i = 0; i < 40; ++i) other[i % 4] = arma::join_cols(other[i % 4], arma::uvec{i});
  settings.splits = {Contiguous_Folds(40, 4), other};
  const Complete_Fit_Result two = Complete_Fit(x, y, settings);
  settings.splits = {other};
  const Complete_Fit_Result second = Complete_Fit(x, y, settings);
  const arma::vec mean = (given.steps[0].errors + second.steps[0].errors) / 2.0;
  EXPECT_TRUE(Bitwise_Equal(two.steps[0].errors, mean));
  EXPECT_EQ(two.steps[0].fold_errors.n_cols, 8u);
}

TEST(CompleteFit, AnInterruptStopsTheFitOnOneThreadOrMany) {
  arma::mat x;
  arma::vec y;
  // (Long enough on four threads for the host to be polled three times.)
  Correlated_Data(100, 3000, 3, x, y);
  for (const unsigned threads : {1u, 4u}) {
    Complete_Fit_Settings settings;
    settings.solver = Settings_For(Sweep_Mode::Automatic, Kernel::Fastest, 1.0, 5, 1e-9, 100000);
    settings.solver.num_threads = threads;
    settings.num_lambdas_sparsity = 50;
    settings.num_lambdas_diversity = 20;
    settings.num_folds = 5;
    Run_Control control;
    control.poll_interval = std::chrono::milliseconds(0);
    settings.solver.control = &control;
    Interrupt_Host_After(3);
    bool interrupted = false;
    try {
      Complete_Fit(x, y, settings);
    } catch (const Fit_Interrupted&) {
      interrupted = true;
    }
    Interrupt_Host_After(-1);
    EXPECT_TRUE(interrupted) << threads << " threads";
    EXPECT_TRUE(control.stop.load());
  }
}

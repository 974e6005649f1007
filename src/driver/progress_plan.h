// The progress of the tuned search in seconds: the time spent and the time
// expected. Its steps' grid points cost very different times. A fold's
// point of the lasso curve solves one model (the models are alike at
// diversity 0); a point with a diversity penalty solves all of them,
// coupled, often for many more cycles; the diversity-grid search and the
// refit fit the whole data on one thread while the folds share the threads.
// So each step's points are given an expected time, in units of a fold's
// point of the lasso curve, measured or taken from what earlier steps took;
// the running step's own pace takes over as its points are fitted, and a
// step dropped is dropped from the plan when the search decides so.
// Private to the driver room.
#ifndef QUORVEX_DRIVER_PROGRESS_PLAN_H
#define QUORVEX_DRIVER_PROGRESS_PLAN_H

#include "settings.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

// The steps of the tuned search, in the order of one pass.
// Lasso_Path: the lasso on the whole data that finds where the default
// grid ends, before its curve.
enum class Progress_Step {
  Lasso_Path,
  Lasso_Curve,
  Diversity_Search,
  Diversity_Step,
  Diverse_Curve,
  Refit
};

class Progress_Plan {
 public:
  // A plan that `control` reads at every poll (control->progress); null
  // without a control. `folds`: the folds of all splits, fitted `threads`
  // at a time. It outlives the search: the refit after it is its last step.
  static std::shared_ptr<Progress_Plan> Attach(Run_Control* control, const std::uint64_t folds,
                                               const unsigned threads, const std::uint64_t models,
                                               const std::uint64_t num_lambdas_diversity) {
    if (control == nullptr) return nullptr;
    auto plan = std::make_shared<Progress_Plan>(control, folds, threads, models,
                                                num_lambdas_diversity);
    control->progress = [plan]() { return plan->Reading(); };
    return plan;
  }

  Progress_Plan(Run_Control* control, const std::uint64_t folds, const unsigned threads,
                const std::uint64_t models, const std::uint64_t num_lambdas_diversity)
      : control_(control),
        folds_(std::max<std::uint64_t>(1, folds)),
        models_(static_cast<double>(std::max<std::uint64_t>(1, models))),
        diversity_points_(num_lambdas_diversity + 1) {
    const std::uint64_t at_once =
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(threads, folds_));
    const std::uint64_t rounds = (folds_ + at_once - 1) / at_once;
    // A point on one thread takes the time the folds take for this many.
    parallel_ = static_cast<double>(folds_) / static_cast<double>(rounds);
  }

  // Starts a step along a sparsity grid of L points (a diversity grid's
  // points are the settings'); with `pass` a diversity search, its step and
  // a diverse curve follow the lasso curve. `beside` points run beside the
  // step's folds (a refit on a spare thread). A curve or refit that is not
  // `diverse` (diversity 0) is of the lasso's kind.
  void Start(const Progress_Step step, const std::uint64_t L, const bool pass,
             const bool diverse = true, const std::uint64_t beside = 0) {
    Measure();
    running_ = true;
    step_ = step;
    L_ = L;
    pass_ = pass;
    diverse_ = diverse;
    planned_ = Points(step) + beside;
    started_points_ = control_->points_done.load();
    started_ = std::chrono::steady_clock::now();
  }

  // A diverse curve is expected to fit this many points of its grid (it
  // stops once its error has risen past its minimum); 0: all of them.
  void Expect_Curve_Points(const std::uint64_t points) { curve_points_ = points; }

  // Nothing is left to fit (the refit was made beside the chosen curve).
  void Done() {
    Measure();
    running_ = false;
  }

  // (seconds since the fit started, seconds expected in all).
  std::pair<double, double> Reading() const {
    const auto now = std::chrono::steady_clock::now();
    const double spent = Seconds(fit_started_, now);
    if (!running_) return {spent, spent};
    const double in_step = Seconds(started_, now);
    const double fitted = static_cast<double>(control_->points_done.load() - started_points_);
    // The time of a lasso point: measured, or from the pace of the first
    // step while it runs; before its first point nothing is known.
    double unit = lasso_seconds_;
    if (!(unit > 0) && fitted > 0) unit = in_step / fitted / Weight(step_, diverse_);
    if (!(unit > 0)) return {0.0, 1.0};
    // The running step's pace: its expected time per point, drawn to its
    // measured pace as points are fitted (a tenth of the step's points
    // weigh as much as the expectation).
    const double expected_pace = Weight(step_, diverse_) * unit;
    const double prior_points = std::max(1.0, 0.1 * static_cast<double>(planned_));
    const double pace = (in_step + expected_pace * prior_points) / (fitted + prior_points);
    double left = std::max(0.0, static_cast<double>(planned_) - fitted) * pace;
    const auto then = [&](const Progress_Step next, const bool next_diverse) {
      left += static_cast<double>(Points(next)) * Weight(next, next_diverse) * unit;
    };
    // A diverse refit is planned after a diverse curve even when it is
    // made beside the curve's folds (and so never follows): such a curve
    // costs more than its G lasso points per point when the folds have
    // threads to spare (5 G at 100 x 2000 on 15 threads), and a plan
    // without that refit (and 1.5 G per point) followed the time less
    // closely: 0.12 off on average over six shapes, against 0.09.
    switch (step_) {
      case Progress_Step::Lasso_Path:
        then(Progress_Step::Lasso_Curve, false);
        [[fallthrough]];
      case Progress_Step::Lasso_Curve:
        if (pass_) {
          then(Progress_Step::Diversity_Search, true);
          then(Progress_Step::Diversity_Step, true);
          then(Progress_Step::Diverse_Curve, true);
        }
        then(Progress_Step::Refit, pass_);
        break;
      case Progress_Step::Diversity_Search:
        then(Progress_Step::Diversity_Step, true);
        then(Progress_Step::Diverse_Curve, true);
        then(Progress_Step::Refit, true);
        break;
      case Progress_Step::Diversity_Step:
        then(Progress_Step::Diverse_Curve, true);
        then(Progress_Step::Refit, true);
        break;
      case Progress_Step::Diverse_Curve:
        then(Progress_Step::Refit, diverse_);
        break;
      case Progress_Step::Refit:
        break;
    }
    return {spent, spent + left};
  }

 private:
  // Before it is measured, a point of the diversity search (per thread) or
  // of a diversity step is taken to cost this many of the lasso's
  // (measured: 4 to 75, on blocks and independent columns of 100 to 300
  // rows and 2000 to 20000 columns).
  static constexpr double diversity_prior = 30;
  // A fold's point of a diversity step over a point of the search per
  // thread, both at the lasso's sparsity penalty (measured: 0.8 to 1.1).
  static constexpr double step_over_search = 0.9;

  static double Seconds(const std::chrono::steady_clock::time_point from,
                        const std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
  }

  std::uint64_t Points(const Progress_Step step) const {
    switch (step) {
      case Progress_Step::Lasso_Path: return L_;
      case Progress_Step::Lasso_Curve: return folds_ * L_;
      // (A running curve was started with the points it is planned to fit.)
      case Progress_Step::Diverse_Curve:
        return folds_ * (step_ != Progress_Step::Diverse_Curve && curve_points_ > 0
                             ? std::min(curve_points_, L_)
                             : L_);
      case Progress_Step::Diversity_Search: return diversity_points_ - 1;
      case Progress_Step::Diversity_Step: return folds_ * diversity_points_;
      case Progress_Step::Refit: return L_;
    }
    return 0;
  }

  // The expected time of a point of `step`, in lasso points.
  double Weight(const Progress_Step step, const bool diverse) const {
    switch (step) {
      // One model on the whole data, on one thread.
      case Progress_Step::Lasso_Path: return parallel_;
      case Progress_Step::Lasso_Curve: return 1;
      case Progress_Step::Diversity_Search:
        return parallel_ * (search_ratio_ > 0 ? search_ratio_ : diversity_prior);
      case Progress_Step::Diversity_Step:
        return search_ratio_ > 0 ? step_over_search * search_ratio_ : diversity_prior;
      // With a diversity penalty, along the sparsity grid: about the
      // lasso's for each model (measured: 0.6 to 1.2 times).
      case Progress_Step::Diverse_Curve: return diverse ? models_ : 1;
      case Progress_Step::Refit: return parallel_ * (diverse ? models_ : 1);
    }
    return 1;
  }

  // What the step that ends took per point, for the lasso curve and the
  // search: the steps after them are planned from it.
  void Measure() {
    if (!running_) return;
    const std::uint64_t points = control_->points_done.load() - started_points_;
    const double seconds = Seconds(started_, std::chrono::steady_clock::now());
    if (points == 0 || !(seconds > 0)) return;
    const double pace = seconds / static_cast<double>(points);
    if (step_ == Progress_Step::Lasso_Curve) lasso_seconds_ = pace;
    // The whole data's lasso path gives the first estimate of a fold's
    // lasso point (its curve measures its own).
    if (step_ == Progress_Step::Lasso_Path && !(lasso_seconds_ > 0))
      lasso_seconds_ = pace / parallel_;
    if (step_ == Progress_Step::Diversity_Search && lasso_seconds_ > 0)
      search_ratio_ = pace / lasso_seconds_ / parallel_;
  }

  Run_Control* const control_;
  const std::uint64_t folds_;
  const double models_;
  const std::uint64_t diversity_points_;
  double parallel_ = 1;
  const std::chrono::steady_clock::time_point fit_started_ = std::chrono::steady_clock::now();
  bool running_ = false;
  Progress_Step step_ = Progress_Step::Lasso_Curve;
  std::uint64_t L_ = 0;
  bool pass_ = false, diverse_ = false;
  std::uint64_t planned_ = 0, started_points_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  double lasso_seconds_ = 0;  // per fold point of the lasso curve (0: not measured)
  double search_ratio_ = 0;   // a search point per thread over a lasso point (0: not measured)
  std::uint64_t curve_points_ = 0;  // of a diverse curve still to come (0: its whole grid)
};

#endif

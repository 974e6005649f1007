// The cooperative stop of a long fit and the addition of traces.
#include "settings.h"

// Sums one trace into another, and turns a host interrupt into an exception in a running fit.
// Poll_Host raises the shared stop flag, and Check_Run throws on whichever thread next finds it
// set.
void Trace::Add(const Trace& other) {
  solves += other.solves;
  cycles += other.cycles;
  visits += other.visits;
  skipped_visits += other.skipped_visits;
  candidate_visits += other.candidate_visits;
  active_cycles += other.active_cycles;
  refreshes += other.refreshes;
  cached_points += other.cached_points;
  cross_products += other.cross_products;
  grid_fits += other.grid_fits;
  product_folds += other.product_folds;
  shared_row_folds += other.shared_row_folds;
  cv_calls += other.cv_calls;
  cv_reused += other.cv_reused;
  passes += other.passes;
  cv_seconds += other.cv_seconds;
  search_seconds += other.search_seconds;
  refit_seconds += other.refit_seconds;
}

bool Poll_Host(Run_Control& control) {
  // Stamped before the callback runs, so a Check_Run made inside it does not poll again until
  // poll_interval has passed.
  control.last_poll = std::chrono::steady_clock::now();
  if (Host_Interrupt_Pending()) control.stop.store(true, std::memory_order_relaxed);
  if (control.on_poll) {
    try {
      control.on_poll(control);
    } catch (...) {
      // Other threads then stop at their next Check_Run, while the callback's own exception goes
      // to the caller.
      control.stop.store(true, std::memory_order_relaxed);
      throw;
    }
  }
  return control.stop.load(std::memory_order_relaxed);
}

void Check_Run(Run_Control* control) {
  if (control == nullptr) return;
  // The thread test comes before last_poll is read, so threads other than the host's only load the
  // flag.
  if (!control->stop.load(std::memory_order_relaxed) &&
      std::this_thread::get_id() == control->host_thread &&
      std::chrono::steady_clock::now() - control->last_poll >= control->poll_interval)
    Poll_Host(*control);
  if (control->stop.load(std::memory_order_relaxed)) throw Fit_Interrupted();
}

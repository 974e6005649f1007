# Progress of a complete fit through progressr: one progressor for the whole
# fit, in percent of the estimated work. It belongs to the frame of the
# caller (`envir`), so it finishes when that function returns, fails or is
# interrupted, and stays silent unless progress handlers are set
# (progressr::with_progress() or progressr::handlers(global = TRUE)).
#
# The native code reports what it has done and what it expects in all, in
# one unit: the complete fit in seconds (its steps' grid points cost very
# different times, so it plans each step's time from the steps before and
# follows the running step's pace), a fit along one grid in grid points.
# Until it reports a plan, and for a fit that says nothing, the estimate is
# in grid points: one pass (a cross-validation along the sparsity penalty, a
# diversity search, a cross-validation along the diversity penalty), one
# more cross-validation along the sparsity penalty and the refit, grown by a
# pass whenever the count goes beyond it. The position never goes back, and
# stays below the end until the fit has returned.
fit_progress <- function(folds, num_lambdas_sparsity, num_lambdas_diversity,
                         envir = parent.frame()) {
  interval <- getOption("quorvex.poll_interval", 0.1)
  if (!is.numeric(interval) || length(interval) != 1 || !is.finite(interval) ||
      interval < 0 || interval > 3600)
    abort("options(quorvex.poll_interval) must be a number of seconds from 0 to 3600, got ",
          describe(interval))
  if (isFALSE(getOption("quorvex.progress_of_folds")))
    return(list(report = NULL, slice = function(k = 1, m = 1) NULL,
                finish = function() invisible(NULL), interval = interval))
  diversity_points <- num_lambdas_diversity + 1
  pass <- folds * num_lambdas_sparsity + diversity_points + folds * diversity_points
  expected <- pass + folds * num_lambdas_sparsity + num_lambdas_sparsity
  steps <- 100
  step <- progressr::progressor(steps = steps, envir = envir)
  shown <- 0
  # Moves the bar to the share `part` of the whole (never back).
  advance <- function(part) {
    at <- min(steps - 1, floor(steps * part))
    if (at > shown) {
      step(amount = at - shown)
      shown <<- at
    }
    invisible(NULL)
  }
  # A native report function for fit k of m on the same bar (the alpha
  # candidates of cv.quorvex), each with its own plan: fit k fills the
  # k-th m-th of the bar.
  slice <- function(k = 1, m = 1) {
    expected_here <- expected
    function(done, planned = 0) {
      if (planned > 0) {
        expected_here <<- planned
      } else {
        while (done > expected_here) expected_here <<- expected_here + pass
      }
      advance((k - 1 + done / expected_here) / m)
    }
  }
  list(report = slice(),
       slice = slice,
       finish = function() {
         if (shown < steps) step(amount = steps - shown)
         shown <<- steps
         invisible(NULL)
       },
       interval = interval)
}

# Progress of a fit along one grid of L points (quorvex()): one progressor
# in percent of the points fitted, owned by the caller's frame as above.
path_progress <- function(L, envir = parent.frame()) {
  progress <- fit_progress(1, L, 0, envir = envir)
  report <- progress$report
  if (!is.null(report)) progress$report <- function(done, planned = 0) report(done, L)
  progress
}

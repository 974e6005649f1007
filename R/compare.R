#' Compare settings of the complete fit
#'
#' Runs \code{\link{cv.quorvex}} for every combination of \code{alpha} and
#' \code{num_models}, on \code{repeats} random splits of the rows into folds,
#' and returns the setting with the smallest cross-validated error along with
#' the table of all. Every setting is fitted on the same splits, so the
#' settings are compared on the same folds.
#'
#' The fits are independent and run through the future framework
#' (\code{future.apply::future_lapply}): one after the other by default, in
#' parallel under whatever \code{future::plan()} the caller sets (for example
#' \code{future::plan(future::multisession, workers = 4)}). The splits are
#' drawn beforehand with R's random number generator in the calling session,
#' so the results do not depend on the plan, and \code{set.seed} makes them
#' reproducible. Progress is reported through \pkg{progressr}: wrap the call in
#' \code{progressr::with_progress()} to see it.
#'
#' When a plan pays: without one, every fit runs its folds on threads (one
#' more than the folds, up to the cores the process may use), while under a
#' plan each worker fits on one thread, and a worker first starts, loads the
#' package and receives the prepared data. On 15 cores, 2 values of
#' \code{alpha} by 2 of \code{num_models} on 2 splits of 5 folds took 0.2,
#' 0.6 and 2.9 s without a plan (32 x 10, 200 x 300 and 300 x 2000 data)
#' and 3.1, 3.6 and 5.5 s under \code{future::plan(future::multisession,
#' workers = 4)}. A plan pays when there are more cores than the folds can
#' take (few folds, many cores) or workers on other machines
#' (\code{future::plan(future::cluster, ...)}), and each fit takes much
#' longer than a worker's start.
#'
#' @inheritParams cv.quorvex
#' @param alpha Values of the elastic-net mixing parameter, each in (0, 1]: each
#'   is a setting compared on its own (unlike \code{cv.quorvex(alpha = c(...))},
#'   which chooses one within a fit).
#' @param num_models Values of the number of models.
#' @param repeats Number of random splits of the rows into folds.
#' @param permute \code{TRUE} to draw every split at random; \code{FALSE}
#'   to form the folds in the given row order (then \code{repeats} must be 1).
#' @return An object of class \code{"quorvex_comparison"}, a list with
#'   \item{best}{the \code{"cv.quorvex"} fit of the best setting (on the first
#'     split);}
#'   \item{best_setting}{the row of \code{settings} with the smallest mean
#'     cross-validated error (ties go to the first);}
#'   \item{settings}{one row per setting: \code{alpha}, \code{num_models}, the
#'     mean and standard deviation over the splits of the cross-validated
#'     error (columns named after the measure: \code{cv_mse} and
#'     \code{cv_mse_sd}, or \code{cv_mae}, \code{cv_deviance},
#'     \code{cv_class}, \code{cv_auc} and their \code{_sd}), and in how many splits the chosen sparsity penalty was at an
#'     end of its grid (\code{at_edge}) and the models came out alike
#'     (\code{collapsed});}
#'   \item{runs}{one row per fit: the setting, the split, the chosen penalties,
#'     the cross-validated error, \code{edge} and \code{collapsed} of the
#'     fit;}
#'   \item{fits}{all the fits, in the order of the rows of \code{runs};}
#'   \item{permutations}{the row orders of the splits, one column per split.}
#' @examples
#' x <- as.matrix(mtcars[, -1]); y <- mtcars$mpg
#' set.seed(1)
#' cmp <- compare_quorvex(x, y, alpha = c(0.5, 1), num_models = c(2, 4),
#'                        num_folds = 4, num_lambdas_sparsity = 10,
#'                        num_lambdas_diversity = 10)
#' cmp
#' cmp$best
#' @export
compare_quorvex <- function(x, y, ..., alpha = 1, num_models = 10, repeats = 1,
                            permute = TRUE, num_lambdas_sparsity = 100,
                            num_lambdas_diversity = 25, num_folds = 10,
                            tolerance = 1e-8, max_iter = 1e5, weights = NULL,
                            penalty.factor = NULL, exclude = NULL, intercept = TRUE,
                            standardize = TRUE, type.measure = "mse", family = "gaussian") {
  call <- match.call()
  measure_given <- !missing(type.measure)
  prep <- prepare_fit_data("compare_quorvex", list(...), names(call), family, x, y, weights,
                           penalty.factor, exclude, intercept, standardize)
  binomial <- !is.null(prep$classes)
  if (!binomial) type.measure <- check_type_measure(type.measure)
  n <- nrow(prep$x)
  alpha <- check_alpha(alpha, several = TRUE)
  num_models <- check_num_models(num_models, several = TRUE)
  repeats <- check_repeats(repeats, permute)
  permute <- check_permute(permute, n, permutation = FALSE)
  num_lambdas_sparsity <- check_num_lambdas_sparsity(num_lambdas_sparsity)
  num_lambdas_diversity <- check_num_lambdas_diversity(num_lambdas_diversity)
  num_folds <- check_num_folds(num_folds, n)
  tolerance <- check_tolerance(tolerance)
  max_iter <- check_max_iter(max_iter)
  # What is not compared is fitted at cv.quorvex's defaults.
  defaults <- formals(cv.quorvex)
  lambda_min_ratio <- check_lambda_min_ratio(defaults$lambda_min_ratio)
  diversity_rule <- check_diversity_rule(defaults$diversity_rule)
  diversity_margin <- check_diversity_margin(defaults$diversity_margin)
  check_unstandardised_scales(prep, alpha, any(num_models > 1))

  splits <- cv_splits(n, num_folds, permute, NULL, repeats)
  settings <- expand.grid(alpha = alpha, num_models = num_models)
  runs <- expand.grid(setting = seq_len(nrow(settings)), split = seq_len(repeats))
  runs$alpha <- settings$alpha[runs$setting]
  runs$num_models <- settings$num_models[runs$setting]

  # Fail in this session, before any work is sent out, if a split cannot be
  # fitted (a constant response on the training rows of a fold) or a setting
  # is too large.
  for (r in seq_len(repeats)) {
    if (binomial) {
      check_fold_weights(splits$ids[, r, drop = FALSE], prep$options$weights)
      check_binomial_folds(prep$y, splits$ids[, r, drop = FALSE], prep$options$weights)
    }
    else check_fold_response(prep$y, splits$ids[, r, drop = FALSE], prep$options$weights,
                             prep$options$intercept)
  }
  if (binomial) type.measure <- check_binomial_measure(type.measure, n, num_folds, measure_given)
  for (G in unique(num_models))
    check_cv_sizes(prep, G, 2 * num_lambdas_sparsity, num_lambdas_diversity)
  # Parallel workers fit their folds on one thread each; in this session the
  # folds take the cores.
  fold_threads <- if (future::nbrOfWorkers() > 1) 1 else NULL

  # The call each fit's path records (fits[[i]]$call, set below, names the
  # setting instead).
  run_call <- quote(cv.quorvex(x = x, y = y, num_models = runs$num_models[i],
    alpha = runs$alpha[i], num_lambdas_sparsity = num_lambdas_sparsity,
    num_lambdas_diversity = num_lambdas_diversity, num_folds = num_folds,
    tolerance = tolerance, max_iter = max_iter, permute = permutations[, runs$split[i]],
    num_threads = fold_threads, weights = weights, penalty.factor = penalty.factor,
    exclude = exclude, intercept = intercept, standardize = standardize,
    type.measure = type.measure, family = family))

  # Every fit takes the data prepared and the splits drawn above: the
  # workers draw no random numbers, so no seeds are sent out (future.seed =
  # NULL). The native routines only save and restore R's generator state
  # around each call.
  progress <- progressr::progressor(steps = nrow(runs))
  fits <- future.apply::future_lapply(seq_len(nrow(runs)), function(i) {
    # Progress is reported per fit, not per fold; a choice at the edge of
    # the grid is recorded in each fit ($edge).
    old <- options(quorvex.progress_of_folds = FALSE)
    on.exit(options(old))
    r <- runs$split[i]
    split <- list(ids = splits$ids[, r, drop = FALSE],
                  permutations = splits$permutations[, r, drop = FALSE], num_folds = num_folds)
    fit <- withCallingHandlers(
      cv_fit(prep, split, num_models = runs$num_models[i], alpha = runs$alpha[i],
             num_lambdas_sparsity = num_lambdas_sparsity,
             num_lambdas_diversity = num_lambdas_diversity, tolerance = tolerance,
             max_iter = max_iter, lambda_min_ratio = lambda_min_ratio,
             num_threads = fold_threads, lambda_sparsity = NULL, lambda_diversity = NULL,
             diversity_rule = diversity_rule, diversity_margin = diversity_margin,
             type.measure = type.measure, call = run_call),
      quorvex_edge_of_grid = function(w) invokeRestart("muffleWarning"))
    attr(fit, "chosen_fold_errors") <- NULL
    progress(sprintf("alpha = %g, num_models = %g, split %d",
                     runs$alpha[i], runs$num_models[i], runs$split[i]))
    fit
  }, future.seed = NULL, future.packages = "Quorvex")

  runs$lambda_sparsity <- vapply(fits, function(f) f$lambda_sparsity_opt, numeric(1))
  runs$lambda_diversity <- vapply(fits, function(f) f$lambda_diversity_opt, numeric(1))
  runs$cv_error <- vapply(fits, function(f) f$cv_mse_opt, numeric(1))
  runs$edge <- vapply(fits, function(f) f$edge, character(1))
  runs$collapsed <- vapply(fits, function(f) f$collapsed, logical(1))
  settings$cv_error <- as.vector(tapply(runs$cv_error, runs$setting, mean))
  settings$cv_error_sd <- if (repeats > 1) as.vector(tapply(runs$cv_error, runs$setting, stats::sd))
                          else NA_real_
  settings$at_edge <- as.vector(tapply(!is.na(runs$edge), runs$setting, sum))
  settings$collapsed <- as.vector(tapply(runs$collapsed, runs$setting, sum))
  # (The AUC is the one measure that is maximised.)
  best <- if (identical(type.measure, "auc")) which.max(settings$cv_error)
          else which.min(settings$cv_error)
  # The error columns are named after the measure: cv_mse, cv_deviance, ...
  error_name <- paste0("cv_", type.measure)
  names(settings) <- sub("^cv_error", error_name, names(settings))
  names(runs) <- sub("^cv_error", error_name, names(runs))
  # Each fit records its setting in place of the call made in the worker.
  for (i in seq_along(fits))
    fits[[i]]$call <- as.call(list(quote(cv.quorvex), x = call$x, y = call$y,
                                   num_models = runs$num_models[i], alpha = runs$alpha[i]))
  structure(list(best = fits[[which(runs$setting == best & runs$split == 1)]],
                 best_setting = settings[best, ],
                 settings = settings,
                 runs = runs[, c("alpha", "num_models", "split", "lambda_sparsity",
                                 "lambda_diversity", error_name, "edge", "collapsed")],
                 fits = fits,
                 permutations = splits$permutations,
                 call = call),
            class = "quorvex_comparison")
}

#' @rdname compare_quorvex
#' @param digits Significant digits of the numbers printed.
#' @export
print.quorvex_comparison <- function(x, digits = 4, ...) {
  cat("Quorvex: ", nrow(x$settings), " settings compared by cross-validated error on ",
      ncol(x$permutations), " split(s) of the rows into folds\n\n", sep = "")
  table <- x$settings
  for (name in grep("^cv_", names(table), value = TRUE))
    table[[name]] <- signif(table[[name]], digits)
  table$best <- ifelse(seq_len(nrow(table)) == as.integer(rownames(x$best_setting)), "*", "")
  print(table, row.names = FALSE)
  invisible(x)
}

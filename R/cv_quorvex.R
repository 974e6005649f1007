#' Fit an ensemble with both penalties chosen by cross-validation
#'
#' The complete fit: builds a grid of sparsity penalties, chooses the sparsity
#' penalty and the diversity penalty by K-fold cross-validation of the
#' ensemble-average prediction, and refits the ensemble along the whole
#' sparsity grid at the chosen diversity penalty.
#'
#' The search: the default sparsity grid (no \code{lambda_sparsity} or
#' \code{lambda_min_ratio} given) ends where the lasso path of the whole
#' data stops, as glmnet's path does: at the first penalty, after five,
#' where it explains 0.999 of the deviance or gains less than 1e-5 of what
#' it explains (recorded in \code{path_stopped}); no fold fits a smaller
#' penalty. The grid is cross-validated without diversity (a lasso, or
#' elastic net); when its minimum is the smallest value of a default grid
#' whose path did not stop, the grid is continued downward at the same
#' spacing by half its length, as far as the path goes, and
#' cross-validated again, at most twice (so to at most twice its length;
#' recorded in \code{floor_extensions}). Then a cross-validation
#' along a diversity grid at the chosen sparsity penalty proposes a
#' diversity penalty, and the sparsity grid is cross-validated at it (its
#' floor extended by the same rule when this curve's minimum is on it; the
#' fit then takes the grid of the curve it keeps). The
#' proposed penalty is kept only when its curve's minimum beats the lasso's
#' on the same folds and splits, by more than \code{diversity_margin}
#' standard errors of the differences of their fold errors (any gain at the
#' default 0); otherwise the fit falls back to the lasso. That is one pass
#' of the search, and the only one: a second (the two steps again at the
#' sparsity penalty a kept curve chose) changed the held-out error of few
#' fits in the package's study of its choice rules, within its noise, at a
#' third more time or more. \code{diversity_gain} records the paired gain
#' over the lasso and its standard error. A curve whose minimum is the top
#' of a default grid chose the null model (every model empty), which no
#' diversity penalty changes: it gains nothing (a gain of 0) and is never
#' kept, and the fit is marked \code{null_model}.
#'
#' The objective is not convex in the coefficients of the models taken
#' together, and even at diversity 0 a long, ill-conditioned path may stop
#' short of the optimum: the solution at a pair of penalties depends on the
#' path of warm starts that reaches it, and so does its cross-validated
#' error. Every error the fit reports and chooses by (\code{cv_mse_opt},
#' \code{cvm}, the curve marked \code{chosen} in \code{search}) is that of
#' a curve along the sparsity grid at a fixed diversity penalty, the path the
#' returned model is refitted along, so the model handed back is the one that
#' scored the reported error. The diversity steps of \code{search} are fitted
#' along the diversity grid, from 0 (the lasso, every model alike) up, or
#' from its largest value down where the lasso's folds needed many cycles
#' per penalty (nearly collinear columns, as spectra have, where the models
#' leave the lasso only slowly); they only propose candidates, and their
#' errors at the same pair can differ. A step stops once its error has risen
#' past its minimum (its last three values more than a standard error above
#' it, looked for at its first eight values): where the models collapse to
#' the lasso it ends after a few values and holds only those. A candidate's
#' curve (least squares) stops by the same rule, looked for at every value:
#' its smallest sparsity penalties, where the models are densest, are fitted
#' only while they might hold its minimum. When such a curve is chosen, the
#' fit and its grid end where it stopped (\code{curve_stopped}), as a path
#' that stopped does.
#'
#' By default the folds are contiguous blocks of a random permutation of the
#' rows (R's random number generator, so \code{set.seed} makes a fit
#' reproducible; the permutation is kept in the result), or the folds a user
#' gives in \code{foldid}, as in glmnet. With \code{num_repeats} > 1 the
#' cross-validated errors are averaged over that many random splits (the same
#' splits for every penalty), which steadies the choice of penalties. Row
#' order affects the fit only through the folds: means, and so intercepts,
#' are those of the full data.
#'
#' With \code{weights}, every fold must hold a row of positive weight
#' among its held-out rows and among its training rows: a fold whose
#' held-out weights sum to zero has no error to measure, and the fit stops
#' with an error naming the fold (rather than dropping it and measuring
#' the others), so that the folds can be changed.
#'
#' The folds are fitted on \code{num_threads} threads; the result does not
#' depend on their number. A long fit stops within about a second of an
#' interrupt (Ctrl-C), and reports its progress through \pkg{progressr}:
#' one progress bar for the whole fit, from the start to the end (or to the
#' interrupt), shown when progress handlers are set
#' (\code{progressr::handlers(global = TRUE)}, or a call wrapped in
#' \code{progressr::with_progress()}) and silent otherwise. It shows the
#' share of the expected time spent: the points of a diversity step or of a
#' curve with a diversity penalty cost many times those of the lasso curve,
#' so each step is planned from the times of the steps before it, the
#' running step's own pace takes over as it goes, and a step the search
#' drops leaves the plan. \code{options(quorvex.poll_interval)}
#' sets how often, in seconds, the fit looks for an interrupt and reports
#' progress (0.1 by default).
#'
#' Besides the chosen penalties, the result carries the cross-validation
#' curve at the chosen diversity penalty (\code{cvm}, \code{cvsd}, as
#' \code{cv.glmnet} gives them: the mean of the held-out squared errors
#' (absolute errors with \code{type.measure = "mae"}, weighted with
#' \code{weights}) and
#' the standard error of the fold errors), \code{lambda.min} (the chosen
#' sparsity penalty) and \code{lambda.1se} (the largest sparsity penalty
#' whose error is within one standard error of the curve's minimum), and
#' every cross-validation of the search in \code{search}. A choice at
#' either end of the sparsity grid is reported by a warning and by
#' \code{print}; an ensemble whose models all came out alike, to 1e-4 of the
#' largest coefficient (so that the fit is, in effect, a single lasso or
#' elastic net), by \code{print} and \code{collapsed}.
#'
#' The penalties are on the scale of \code{\link{quorvex}}: glmnet's
#' \code{lambda} divided by the standard deviation of \code{y} normalised by n.
#' Constant columns of \code{x}, scaling and sizes are handled as there.
#' A column that is constant only on the training rows of a fold is left out
#' of that fold's fit (a zero coefficient there); a response that is
#' constant on the training rows of a fold is refused (use fewer folds or
#' other folds).
#'
#' @inheritParams quorvex
#' @param alpha Elastic-net mixing parameter in (0, 1]; 1 is the lasso. Several
#'   distinct values (for example \code{c(1, 0.75, 0.5)}) are candidates: the
#'   complete fit is cross-validated at each on the same folds, the first is the
#'   reference, and a later one replaces the best so far only when its chosen
#'   curve beats that one's on the paired fold errors by \code{diversity_margin}
#'   standard errors of their differences (any gain at the default 0), the rule
#'   that decides between a diverse curve and the lasso. The result is the
#'   chosen value's fit, with every candidate's curve in \code{alpha_curves}
#'   and the comparisons in \code{alpha_choice}. It takes about as many times
#'   the time of one fit as there are values.
#' @param num_models Number of models G in the ensemble. With one model the
#'   diversity penalty has no pair to charge, so nothing is searched: the fit
#'   is the lasso (or elastic net) cross-validated along the sparsity grid.
#' @param num_lambdas_sparsity Number of values of the sparsity grid.
#' @param num_lambdas_diversity Number of log-spaced values of each diversity
#'   grid (a 0 is put in front of them). 25 chose as well as 100 in the study
#'   of the package's defaults, in three quarters of the time.
#' @param num_folds Number of folds K, from 2 to the number of rows.
#' @param tolerance Convergence tolerance of the coordinate descent (see
#'   \code{\link{quorvex}}).
#' @param permute \code{TRUE} to permute the rows at random before forming the
#'   folds, \code{FALSE} to form them in the given row order, or a permutation
#'   of \code{1:nrow(x)} to use.
#' @param foldid Optional fold of every row, whole numbers from 1 to K, as in
#'   glmnet (then \code{num_folds} and \code{permute} are not used); a matrix
#'   with one column per split gives several splits.
#' @param num_repeats Number of random splits of the rows into folds whose
#'   errors are averaged. On small samples 3 splits gave a 1 to 4\% lower
#'   held-out error in the study of the package's defaults (most of it from a
#'   steadier sparsity choice), at about three times the time.
#' @param lambda_min_ratio Ratio of the smallest to the largest value of the
#'   sparsity grid; \code{NULL} for the default, 1e-2 (1e-4 when there are
#'   more rows than columns), the floor that did best in that study (lower
#'   floors let the choice chase noise when there are few rows). The
#'   diversity grids keep their own ratio.
#' @param type.measure \code{"mse"} (the default) for the mean squared error of the held-
#'   out predictions, \code{"mae"} for their mean absolute error: the measure of the cross-
#'   validation curve (\code{cvm}, \code{cvsd}, \code{cv_mse_opt}) and of the choice of
#'   both penalties. glmnet's \code{"deviance"} and \code{"default"} are taken as
#'   \code{"mse"}, which they are for a least-squares fit. With \code{family = "binomial"}:
#'   \code{"deviance"} (the default; also \code{"default"}), the binomial deviance of the
#'   held-out probabilities (kept within 1e-5 of 0 and 1), \code{"class"} the
#'   misclassification rate, \code{"auc"} the area under the ROC curve of each fold
#'   (averaged with the folds' weights and maximised; with fewer than 10 rows per fold the
#'   deviance instead, with a warning, as in glmnet), \code{"mse"} and \code{"mae"}
#'   glmnet's squared and absolute errors of the probabilities (counting both classes). The
#'   ensemble predicts the average of its models' probabilities: each model is a
#'   probability model of its own and so is their average, while an average of log-odds
#'   would let the most confident model decide; every measure then judges one probability
#'   per row, as it would a single model's.
#' @param num_threads Number of threads for the folds; \code{NULL} for all
#'   cores the process may use (\code{parallelly::availableCores()}, which
#'   obeys R CMD check's limit of two cores), at most \code{OMP_THREAD_LIMIT}
#'   and one more than the number of folds (of all splits): with a thread to
#'   spare, the refit at a proposed diversity penalty runs beside the folds
#'   of its cross-validation and is kept when that penalty is chosen.
#' @param lambda_sparsity Optional sparsity grid to cross-validate instead of
#'   the default one (finite values >= 0; sorted ascending, duplicates
#'   dropped, never extended), as \code{cv.glmnet(lambda = )}.
#' @param lambda_diversity Optional single diversity penalty: the sparsity
#'   grid is cross-validated at it and no diversity penalty is searched, so a
#'   pair can be re-scored on given folds.
#' @param diversity_rule The diversity penalty a diversity step proposes:
#'   \code{"1se"}, the largest one whose cross-validated error is within one
#'   standard error of the step's minimum (the default, which did best in
#'   the package's study of its choice rules), or \code{"min"}, the one of
#'   smallest error. The 1-se rule on the sparsity penalty is
#'   \code{lambda.1se} (\code{s = "lambda.1se"} in \code{coef} and
#'   \code{predict}).
#' @param diversity_margin How many standard errors of the paired fold
#'   differences a diverse curve must gain over the current one (the lasso
#'   first) to be kept; 0 keeps any gain, 1 asks for a gain beyond the
#'   noise of the folds.
#' @return An object of class \code{"cv.quorvex"}, a list with
#'   \item{fit}{the \code{"quorvex"} fit along the sparsity grid at the chosen
#'     diversity penalty;}
#'   \item{lambda_sparsity_opt, lambda_diversity_opt}{the chosen penalties;}
#'   \item{index_opt}{the position of \code{lambda_sparsity_opt} on the grid;}
#'   \item{cv_mse_opt}{the cross-validated error (mean squared, or mean
#'     absolute with \code{type.measure = "mae"}) at the chosen
#'     penalties;}
#'   \item{lambdas_sparsity, lambdas_diversity}{the sparsity grid (after any
#'     extension) and the diversity grid searched last (the given value with
#'     \code{lambda_diversity});}
#'   \item{cvm, cvsd}{the cross-validated error along \code{lambdas_sparsity}
#'     at the chosen diversity penalty, and its standard error;}
#'   \item{lambda.min, lambda.1se}{the chosen sparsity penalty, and the
#'     largest one within one standard error of the minimum of \code{cvm},
#'     on the package's scale, as \code{s} of \code{coef} takes them;}
#'   \item{lambda, nzero, cvup, cvlo, index, glmnet.fit}{glmnet's fields:
#'     \code{lambdas_sparsity} on glmnet's scale (times the standard
#'     deviation of \code{y}), the number of variables used (by at least
#'     one model) at each of them, \code{cvm} plus and minus \code{cvsd},
#'     the grid positions of \code{lambda.min} and \code{lambda.1se}, and
#'     \code{fit} under glmnet's name (not a glmnet fit);}
#'   \item{search}{one data frame per cross-validation of the search,
#'     with columns \code{lambda_sparsity}, \code{lambda_diversity},
#'     \code{cvm} and \code{cvsd}; its attributes \code{along} and
#'     \code{pass} say which penalty ran along the grid and in which pass,
#'     \code{chosen} marks the curve the choice and \code{cvm} come from;}
#'   \item{edge}{\code{"smallest"} or \code{"largest"} when the chosen
#'     sparsity penalty is at that end of its grid, else \code{NA};}
#'   \item{collapsed}{\code{TRUE} when the models of the chosen fit agree
#'     (no coefficient differs between two models by more than 1e-4 of the
#'     largest one): the ensemble is, in effect, a single lasso or elastic
#'     net;}
#'  \item{null_model}{\code{TRUE} when every model of the chosen fit is
#'    empty (no coefficient moves a prediction by more than 1e-9 of the scale
#'    of \code{y}): the fit is the null model, the mean of \code{y} (the mean
#'    probability for \code{family = "binomial"}), which no diversity penalty
#'    changes, so a search that chose it reports diversity 0 and no gain;
#'    \code{print} says so. \code{fit$null_model} marks every such point of
#'    the grid;}
#'  \item{alpha_choice, alpha_curves}{only with several values of
#'    \code{alpha}: one row per candidate (\code{alpha}, its \code{cv_min}
#'    and chosen penalties, the value it was compared with, its paired
#'    \code{gain} over that one and the gain's standard error \code{gain_se},
#'    and which was \code{chosen}), and each candidate's curve along its own
#'    sparsity grid (\code{lambda_sparsity}, \code{cvm}, \code{cvsd}, with
#'    attributes \code{alpha}, \code{index_opt}, \code{lambda_diversity});
#'    \code{print} shows the candidates and \code{plot} their curves;}
#'   \item{floor_extensions}{how often the sparsity grid of the chosen curve was
#'     extended below its floor (a diverse curve whose minimum is the floor
#'     extends it as the lasso's does);}
#'   \item{path_stopped}{\code{TRUE} when the default sparsity grid ends
#'     above its floor where the lasso path stopped;}
#'   \item{curve_stopped}{\code{TRUE} when the chosen curve is a diverse one
#'     that stopped once its error had risen clearly past its minimum: the
#'     grid, the fit and the curve end where it stopped;}
#'   \item{diversity_rule, diversity_margin, diversity_gain}{the rule and
#'     margin, and the lasso's cross-validated error less that of the best
#'     diverse curve tried, with the standard error of the paired fold
#'     differences (\code{NA} when no diverse curve was tried);}
#'   \item{foldid}{the fold of every row, one column per split;}
#'   \item{permutation}{the row order of the first split's folds: position i
#'     of contiguous folds is row \code{permutation[i]} of \code{x} (NULL
#'     when \code{foldid} was given);}
#'   \item{trace}{counts of the work done (cycles, cross-validations, ...);}
#'   \item{num_folds, num_repeats, num_lambdas_sparsity, num_lambdas_diversity,
#'     lambda_min_ratio, num_threads, type.measure, name, call}{the settings
#'     (\code{name} names the measure, as in \code{cv.glmnet}).}
#' @seealso \code{\link[=coef.cv.quorvex]{coef}},
#'   \code{\link[=predict.cv.quorvex]{predict}},
#'   \code{\link[=plot.cv.quorvex]{plot}}, \code{\link{compare_quorvex}}.
#' @examples
#' x <- as.matrix(mtcars[, -1]); y <- mtcars$mpg
#' set.seed(1)
#' fit <- cv.quorvex(x, y, num_models = 3, num_folds = 4,
#'                   num_lambdas_sparsity = 20, num_lambdas_diversity = 20)
#' fit
#' coef(fit)
#' head(predict(fit, x))
#' @export
cv.quorvex <- function(x, y, ..., num_models = 10, alpha = 1, num_lambdas_sparsity = 100,
                       num_lambdas_diversity = 25, num_folds = 10, tolerance = 1e-8,
                       max_iter = 1e5, permute = TRUE, foldid = NULL, num_repeats = 1,
                       lambda_min_ratio = NULL, num_threads = NULL,
                       lambda_sparsity = NULL, lambda_diversity = NULL,
                       diversity_rule = "1se", diversity_margin = 0, weights = NULL,
                       penalty.factor = NULL, exclude = NULL, intercept = TRUE,
                       standardize = TRUE, type.measure = "mse", family = "gaussian") {
  call <- match.call()
  measure_given <- !missing(type.measure)
  prep <- prepare_fit_data("cv.quorvex", list(...), names(call), family, x, y, weights,
                           penalty.factor, exclude, intercept, standardize)
  binomial <- !is.null(prep$classes)
  if (!binomial) type.measure <- check_type_measure(type.measure)
  n <- nrow(prep$x)
  num_models <- check_num_models(num_models)
  alpha <- check_alpha(alpha, several = TRUE, distinct = TRUE)
  num_lambdas_sparsity <- check_num_lambdas_sparsity(num_lambdas_sparsity)
  num_lambdas_diversity <- check_num_lambdas_diversity(num_lambdas_diversity)
  if (is.null(foldid)) num_folds <- check_num_folds(num_folds, n)
  tolerance <- check_tolerance(tolerance)
  max_iter <- check_max_iter(max_iter)
  lambda_min_ratio <- check_lambda_min_ratio(lambda_min_ratio)
  if (!is.null(lambda_sparsity)) {
    lambda_sparsity <- unique(check_lambda_sparsity(lambda_sparsity))
    num_lambdas_sparsity <- length(lambda_sparsity)
  }
  if (!is.null(lambda_diversity))
    lambda_diversity <- check_lambda_diversity(lambda_diversity, single = TRUE)
  diversity_rule <- check_diversity_rule(diversity_rule)
  diversity_margin <- check_diversity_margin(diversity_margin)
  check_unstandardised_scales(prep, alpha,
                              num_models > 1 && (is.null(lambda_diversity) || lambda_diversity > 0))
  foldid <- check_foldid(foldid, n)
  num_repeats <- check_num_repeats(num_repeats, permute, foldid)
  if (is.null(foldid)) permute <- check_permute(permute, n)
  splits <- cv_splits(n, num_folds, permute, foldid, num_repeats)
  if (binomial) {
    check_fold_weights(splits$ids, prep$options$weights)
    check_binomial_folds(prep$y, splits$ids, prep$options$weights)
    type.measure <- check_binomial_measure(type.measure, n, splits$num_folds, measure_given)
  } else {
    check_fold_response(prep$y, splits$ids, prep$options$weights, prep$options$intercept)
  }
  # (An extended floor at most doubles the default grid.)
  check_cv_sizes(prep, num_models,
                 if (is.null(lambda_sparsity)) 2 * num_lambdas_sparsity else num_lambdas_sparsity,
                 num_lambdas_diversity)
  num_threads <- check_num_threads(num_threads)
  fit_at <- function(alpha, progress = NULL)
    cv_fit(prep, splits, num_models = num_models, alpha = alpha,
           num_lambdas_sparsity = num_lambdas_sparsity,
           num_lambdas_diversity = num_lambdas_diversity, tolerance = tolerance,
           max_iter = max_iter, lambda_min_ratio = lambda_min_ratio, num_threads = num_threads,
           lambda_sparsity = lambda_sparsity, lambda_diversity = lambda_diversity,
           diversity_rule = diversity_rule, diversity_margin = diversity_margin,
           type.measure = type.measure, call = call, progress = progress)
  object <- if (length(alpha) == 1) fit_at(alpha)
            else choose_alpha(alpha, fit_at, ncol(splits$ids), diversity_margin,
                              error_exponent(prep, list(type.measure = type.measure)),
                              fit_progress(splits$num_folds * ncol(splits$ids),
                                           num_lambdas_sparsity, num_lambdas_diversity))
  attr(object, "chosen_fold_errors") <- NULL
  object
}

# The complete fit on prepared data (prepare_data) and fold splits
# (cv_splits), with settings that have passed their checks: the part of
# cv.quorvex that compare_quorvex runs for every setting and split.
cv_fit <- function(prep, splits, num_models, alpha, num_lambdas_sparsity, num_lambdas_diversity,
                   tolerance, max_iter, lambda_min_ratio, num_threads, lambda_sparsity,
                   lambda_diversity, diversity_rule, diversity_margin, type.measure, call,
                   progress = NULL) {
  num_folds <- splits$num_folds
  # (One thread more than folds: the final refit runs beside the folds.)
  num_threads <- thread_count(num_threads, num_folds * ncol(splits$ids) + 1)

  settings <- list(num_models = num_models, alpha = alpha, tolerance = tolerance,
                   max_iter = max_iter, num_lambdas_sparsity = num_lambdas_sparsity,
                   num_lambdas_diversity = num_lambdas_diversity,
                   lambda_min_ratio = lambda_min_ratio, num_threads = num_threads,
                   diversity_rule = diversity_rule, diversity_margin = diversity_margin,
                   drop_constant_columns = 1,
                   absolute_error = as.double(type.measure == "mae"))
  settings$lambdas_sparsity <- lambda_sparsity
  settings$lambda_diversity <- lambda_diversity
  binomial <- !is.null(prep$classes)
  if (binomial) {
    settings$binomial <- 1
    settings$binomial_measure <- binomial_measure_code(type.measure)
  }
  settings <- c(settings, prep_native_options(prep))
  # (A given progress is a share of a bar the caller finishes: choose_alpha.)
  own_progress <- is.null(progress)
  if (own_progress)
    progress <- fit_progress(num_folds * ncol(splits$ids), num_lambdas_sparsity,
                             num_lambdas_diversity)
  settings$poll_interval <- progress$interval
  result <- native_fit_ensemble(prep$x, prep$y, settings, splits$ids * 1.0, progress$report)
  result$type.measure <- type.measure
  result <- restore_cv_result(prep, result)
  if (own_progress) progress$finish()
  lambdas_sparsity <- drop(result$lambdas_sparsity)
  L <- length(lambdas_sparsity)
  fit <- fit_from_native(prep, result$betas, "sparsity", lambdas_sparsity,
                         rep_len(result$lambda_diversity_opt, L),
                         c(list(alpha = alpha, num_models = num_models, tolerance = tolerance,
                                max_iter = max_iter), fit_data_options(prep)),
                         call)
  if (binomial) fit <- binomial_fit(fit, prep, result$intercepts)
  result$betas <- NULL
  search <- cv_search(result$steps, error_exponent(prep, result), result$chosen_step)
  curve <- search[[result$chosen_step]]
  index_opt <- as.integer(result$index_opt)
  lambda_1se <- one_se_penalty(curve, result$lambda_sparsity_opt)
  if (identical(type.measure, "auc")) {
    # The search minimised the negative AUC.
    search <- lapply(search, function(frame) { frame$cvm <- -frame$cvm; frame })
    curve$cvm <- -curve$cvm
    result$cv_mse_opt <- -result$cv_mse_opt
  }
  edge <- if (L < 2) NA_character_ else if (index_opt == 1) "smallest"
          else if (index_opt == L) "largest" else NA_character_
  chosen <- matrix(dense_betas(fit, index_opt), nrow = length(fit$names))
  # Empty models are alike, whatever the last bits of their coefficients.
  null_model <- fit$null_model[index_opt]
  collapsed <- num_models > 1 && (null_model || models_alike(chosen))
  gain <- times_power_of_two(result$diversity_gain, error_exponent(prep, result))
  object <- structure(list(fit = fit,
                 lambda_sparsity_opt = result$lambda_sparsity_opt,
                 lambda_diversity_opt = result$lambda_diversity_opt,
                 index_opt = index_opt,
                 cv_mse_opt = result$cv_mse_opt,
                 lambdas_sparsity = lambdas_sparsity,
                 lambdas_diversity = drop(result$lambdas_diversity),
                 cvm = curve$cvm, cvsd = curve$cvsd,
                 lambda.min = result$lambda_sparsity_opt, lambda.1se = lambda_1se,
                 # glmnet's fields of a cross-validated fit (glmnet.fit: see `$`).
                 lambda = fit$lambda, nzero = fit$df, cvup = curve$cvm + curve$cvsd,
                 cvlo = curve$cvm - curve$cvsd,
                 index = matrix(c(index_opt, match(lambda_1se, lambdas_sparsity)), 2,
                                dimnames = list(c("min", "1se"), "Lambda")),
                 search = search,
                 edge = edge, collapsed = collapsed, null_model = null_model,
                 floor_extensions = as.integer(result$floor_extensions),
                 path_stopped = isTRUE(result$path_stopped),
                 curve_stopped = isTRUE(result$curve_stopped),
                 diversity_rule = diversity_rule, diversity_margin = diversity_margin,
                 diversity_gain = gain,
                 foldid = splits$ids,
                 permutation = if (is.null(splits$permutations)) NULL else splits$permutations[, 1],
                 trace = result$trace[!grepl("_seconds$", names(result$trace))],
                 num_folds = num_folds,
                 num_repeats = ncol(splits$ids),
                 num_lambdas_sparsity = num_lambdas_sparsity,
                 num_lambdas_diversity = num_lambdas_diversity,
                 lambda_min_ratio = result$eps,
                 num_threads = num_threads,
                 type.measure = type.measure,
                 name = c(mse = "Mean-Squared Error", mae = "Mean Absolute Error",
                          binomial_measure_titles)[[type.measure]],
                 call = call),
            class = "cv.quorvex")
  # The chosen curve's fold errors at its minimum, on the prepared scale, for
  # a comparison on the same folds (choose_alpha; not kept in the result).
  attr(object, "chosen_fold_errors") <- result$steps[[result$chosen_step]]$fold_errors
  # (A path that stopped ends where smaller penalties change nothing.)
  if (!is.na(edge) && !(edge == "smallest" && object$path_stopped))
    warning(structure(class = c("quorvex_edge_of_grid", "warning", "condition"), list(
      message = edge_text(edge, object$lambda_sparsity_opt, object$floor_extensions),
      call = NULL)))
  object
}

# The note on a chosen sparsity penalty at the `edge` ("smallest" or
# "largest") of its grid, with the penalty when `value` is given, how
# often the floor of the grid was extended before, and whether the grid
# ends there because the lasso path stopped.
edge_text <- function(edge, value = NULL, extensions = 0L, stopped = FALSE) {
  paste0("the chosen sparsity penalty",
         if (!is.null(value)) paste0(" (", format(signif(value, 4)), ")"),
         " is the ", edge, " value of its grid",
         if (!identical(edge, "smallest")) ", where the models are (nearly) empty"
         else if (isTRUE(stopped))
           ", where the lasso path stopped: it explains 0.999 of the deviance or no longer gains"
         else if (isTRUE(extensions > 0))
           paste0(", extended ", extensions, " time", if (extensions > 1) "s",
                  " below its floor; a smaller lambda_min_ratio may find a better fit")
         else "; a smaller lambda_min_ratio may find a better fit")
}

# TRUE when the models (columns of a p x G matrix) agree to a relative
# tolerance: no coefficient differs from the first model's by more than
# 1e-4 of the largest coefficient.
models_alike <- function(betas) {
  all(abs(betas - betas[, 1]) <= 1e-4 * max(abs(betas), .Machine$double.xmin))
}

# One data frame per cross-validation of the search: the penalties, the
# mean held-out squared error (cvm, on the scale of y) and its standard
# error (cvsd: the native code's, as cv.glmnet computes it from the fold
# errors: their spread, weighted by fold sizes, over the square root of the
# number of folds less one; the folds of all splits together; with weights a
# fold's size is the sum of its weights). The attribute `chosen` marks the
# curve the choice was made on.
cv_search <- function(steps, scale_exponent, chosen_step) {
  lapply(seq_along(steps), function(i) {
    step <- steps[[i]]
    sparsity <- step$along == "sparsity"
    frame <- data.frame(
      lambda_sparsity = if (sparsity) step$grid else rep(step$lambda_fixed, length(step$grid)),
      lambda_diversity = if (sparsity) rep(step$lambda_fixed, length(step$grid)) else step$grid,
      cvm = times_power_of_two(step$errors, scale_exponent),
      cvsd = times_power_of_two(step$standard_errors, scale_exponent))
    structure(frame, along = step$along, pass = step$pass, chosen = i == chosen_step)
  })
}

# The largest sparsity penalty whose error is within one standard error of
# the minimum of the curve (and not below the chosen one).
one_se_penalty <- function(curve, chosen) {
  best <- which.min(curve$cvm)
  within <- curve$cvm <= curve$cvm[best] + curve$cvsd[best]
  max(curve$lambda_sparsity[within], chosen)
}

# glmnet's name of the fit on the whole data, taken for `fit`, which the
# object holds once (a second copy would double a saved file). Other names
# as `$` takes them from a list.
#' @export
`$.cv.quorvex` <- function(x, name) {
  .subset2(x, if (identical(name, "glmnet.fit")) "fit" else name, exact = FALSE)
}

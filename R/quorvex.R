#' Fit an ensemble along a grid of penalties
#'
#' Fits \code{num_models} sparse linear models at once for every value of a
#' penalty grid the user gives. Each model carries the elastic-net penalty
#' \code{lambda_sparsity * ((1 - alpha) / 2 * beta^2 + alpha * |beta|)}, and the
#' diversity penalty \code{lambda_diversity} charges every pair of models for
#' each variable both use. The data are standardised (standard deviations
#' normalised by n) for the fit, and the coefficients are returned on the
#' scale of \code{x} and \code{y}.
#'
#' One of the two penalties runs along a grid and the other stays fixed: give
#' a vector for one and a single value for the other. The grid is sorted
#' ascending and fitted from its largest value down, each fit starting from
#' the previous one. With \code{lambda_sparsity = NULL} the sparsity grid is
#' the one \code{\link{cv.quorvex}} uses: \code{num_lambdas_sparsity} values
#' evenly spaced on the log scale, from the smallest penalty that keeps every
#' coefficient at zero down to 1e-4 of it (1e-2 when there are no more rows
#' than columns).
#'
#' A long fit stops within about a second of an interrupt (Ctrl-C), and
#' reports its progress along the grid through \pkg{progressr} when progress
#' handlers are set, as \code{\link{cv.quorvex}} does.
#'
#' The penalty scale: the penalties apply to the standardised data, y
#' included, so \code{lambda_sparsity} is glmnet's \code{lambda} divided by
#' the standard deviation of \code{y} normalised by n,
#' \code{sd_n(y) = sqrt(mean((y - mean(y))^2))}. One model without diversity
#' (\code{num_models = 1, lambda_diversity = 0}) at \code{lambda_sparsity = s}
#' is glmnet's \code{family = "gaussian"} fit at \code{lambda = s * sd_n(y)}
#' with the same \code{alpha}.
#' With \code{weights}, \code{penalty.factor}, \code{exclude},
#' \code{intercept = FALSE} or \code{standardize = FALSE} it is glmnet's fit with
#' the same arguments, on the scale their entries below state.
#'
#' Constant columns of \code{x} are left out of the fit, with a message, and
#' get a zero coefficient in every model. The data are scaled by powers of
#' two before the fit (exact in floating point) and the coefficients scaled
#' back, so that data of any magnitude, from 1e-150 to 1e150 and beyond, give
#' the fit of the unscaled data; a fit whose numbers cannot be represented
#' stops with an error that says why. Sizes the native code cannot hold
#' (more than 2^31 - 1 coefficients or residuals) or that need more memory
#' than \code{getOption("quorvex.max_memory")} bytes (8 GiB by default) are
#' refused before anything is allocated. A response with two distinct values
#' is fitted by least squares, with a warning (\code{family = "binomial"}
#' fits the logistic model).
#'
#' @param x Design matrix, n x p: a numeric matrix or a data frame of numeric
#'   columns, or a sparse matrix of the \pkg{Matrix} package (a
#'   \code{"dgCMatrix"}; other sparse classes are converted to it), without
#'   missing or infinite values. Constant columns get a zero coefficient; at
#'   least one column must vary. A sparse \code{x} is never made dense: it is
#'   centred and scaled on the fly, so memory follows its non-zeros, and the
#'   fit is that of the same matrix made dense (up to rounding).
#' @param y Numeric response of length n, not constant. With \code{family = "binomial"}:
#'   0/1 values, a logical, a factor of two levels (the first the reference, the second the
#'   class modelled, as in glmnet) or a two-column matrix of counts (failures, successes;
#'   the row totals multiply the weights), with at least two rows of each class; the class
#'   labels are kept for \code{predict(type = "class")}.
#' @param ... glmnet's names of the arguments that mean the same here:
#'   \code{nfolds} for \code{num_folds}, \code{nlambda} for
#'   \code{num_lambdas_sparsity} and \code{lambda.min.ratio} for
#'   \code{lambda_min_ratio}, where the function has that argument (one
#'   name or the other, not both). Every other argument after \code{x} and
#'   \code{y} is given by its full name; a name that is not an argument
#'   (such as glmnet's \code{lambda}, on another scale) or an abbreviated
#'   one is refused with a message naming the argument meant.
#' @param lambda_sparsity Sparsity penalty: a grid (vector) or a single
#'   value; \code{NULL} for the default grid. Values must be finite and >= 0.
#' @param lambda_diversity Diversity penalty: a single value or a grid.
#' @param alpha Elastic-net mixing parameter in (0, 1]; 1 is the lasso. A single
#'   value: \code{cv.quorvex} chooses among several.
#' @param num_models Number of models G in the ensemble.
#' @param num_lambdas_sparsity Size of the default sparsity grid.
#' @param tolerance Convergence tolerance of the coordinate descent, on the
#'   squared change of the models' average coefficients (standardised scale)
#'   between two cycles.
#' @param max_iter Largest number of cycles per grid value, beyond the first.
#' @param weights Observation weights: one value >= 0 per row of \code{x}, not all
#'   zero; \code{NULL} for equal weights. They are rescaled to sum to n. The
#'   residual sums of squares, the means and standard deviations of the
#'   standardisation, the deviance and the cross-validated errors (and the
#'   fold sizes of their standard errors) are weighted, as in glmnet; whole
#'   weights give the fit of the data with every row repeated that many
#'   times. The penalty scale becomes glmnet's \code{lambda} divided by the
#'   weighted standard deviation of \code{y}.
#' @param penalty.factor One factor >= 0 per column of \code{x}; \code{NULL} for all
#'   1. As in glmnet, the factors are rescaled to sum to p (an excluded
#'   variable counts with 1) and \code{Inf} excludes a variable. The factor
#'   multiplies every penalty of its variable: its sparsity penalty and its
#'   diversity penalty (what a model is charged for using the variable
#'   while other models use it). A factor of 0 leaves the variable
#'   unpenalised: it may enter every model, and be shared by all of them,
#'   without any charge, as users of unpenalised covariates (age, treatment)
#'   expect. At least one variable that is fitted must have a positive factor.
#'   The default sparsity grid starts from the penalised variables.
#' @param exclude Column indices or column names of \code{x} to leave out of
#'   the fit: their coefficients are zero in every model. At least one
#'   variable must remain.
#' @param intercept \code{FALSE} for models through the origin: nothing is
#'   centred, the intercepts are 0, and \code{y} is scaled by its (weighted)
#'   root mean square \code{sqrt(mean(y^2))}, so that the penalty scale is
#'   glmnet's \code{lambda} divided by that root mean square. The penalties
#'   of standardised columns still apply to coefficients times their
#'   (weighted) standard deviations about the mean, as in glmnet.
#'   A constant \code{y} is then a fit like any other; only a \code{y} of
#'   zeros is refused.
#' @param family \code{"gaussian"} (least squares, glmnet's name for it) or
#'   \code{"binomial"}, the logistic model of a two-class \code{y}: model g has the log-
#'   odds \code{a_g + x b_g}, and the fit minimises the sum over the models of the mean
#'   (weighted) negative log-likelihood plus the same elastic-net and diversity penalties.
#'   For \code{"binomial"} the penalties are glmnet's \code{lambda} as it stands (there is
#'   no spread of \code{y} to divide by): one model without diversity at
#'   \code{lambda_sparsity = s} is \code{glmnet(family = "binomial")} at \code{lambda = s},
#'   with every data option. Its default sparsity grid is glmnet's: from the smallest
#'   penalty that keeps every coefficient at zero given the intercepts, ended early where
#'   the deviance explained reaches 0.999 or grows by less than 1e-5 (as when a variable
#'   separates the classes); a given grid is fitted whole. The fit keeps the probabilities
#'   of its working weights within 1e-5 of 0 and 1 and halves a step that raises the
#'   penalised objective, so separated classes give finite coefficients.
#' @param standardize \code{FALSE} for penalties on the coefficients of
#'   \code{x} as given (the columns are still scaled inside the fit, which
#'   gives the same models); \code{y} is scaled as always, so the penalty
#'   scale is still glmnet's \code{lambda} divided by the standard deviation
#'   (root mean square without intercept) of \code{y}.
#'   A column below about 1e-150 or above 1e150 is then fitted with
#'   \code{alpha = 1} and no diversity penalty only: the penalties on the
#'   squares of its coefficients leave the double range.
#' @return An object of class \code{"quorvex"}: a list whose element
#'   \code{beta} holds the coefficients (no intercept), one sparse p x L
#'   matrix per model (class \code{"dgCMatrix"} of the Matrix package; the
#'   dense p x G x L array is \code{\link[=as.array.quorvex]{as.array}(fit)};
#'   models whose paths are identical, as at diversity 0, share one matrix),
#'   \code{lambdas} the grid (ascending), \code{path} \code{"sparsity"} or
#'   \code{"diversity"} (which penalty runs along it), \code{lambda_sparsity}
#'   and \code{lambda_diversity} the penalties of every grid point, and the
#'   means and standard deviations of the data and the settings of the fit,
#'   \code{dev} and \code{nulldev} (the residual sum of squares of the
#'   ensemble at every grid value and that of the mean alone, see
#'   \code{\link[=deviance.quorvex]{deviance}}), \code{dev_ratio} (the
#'   fraction of \code{nulldev} explained) and \code{keep} (\code{FALSE} for
#'   the constant columns of \code{x}). The paths have the variables'
#'   names as row names and the grid points' (\code{"s1"}, ...) as column
#'   names. glmnet's fields, where they mean the same: \code{lambda}, the
#'   sparsity penalty of every grid point on glmnet's scale
#'   (\code{lambda_sparsity} times the standard deviation of \code{y});
#'   and those of the averaged model, whose predictions are the ensemble's:
#'   \code{a0} its intercepts, \code{df} the number of variables it uses
#'   (used by at least one model), \code{dim} its p x L size and
#'   \code{dev.ratio}. \code{null_model} is \code{TRUE} at every grid point where
#'   every model is empty (no coefficient moves a prediction by more than 1e-9
#'   of the scale of \code{y}; the top of a default grid leaves some of about
#'   1e-15): the null model, which \code{print} notes. glmnet's \code{beta} is one sparse matrix; here it is
#'   a list of them, one per model.
#'   Use \code{\link[=coef.quorvex]{coef}} for the coefficients with
#'   intercepts and \code{\link[=predict.quorvex]{predict}} for predictions.
#' @seealso \code{\link{cv.quorvex}} to choose both penalties by
#'   cross-validation.
#' @examples
#' x <- as.matrix(mtcars[, -1]); y <- mtcars$mpg
#' # a sparsity path for 3 models, with a diversity penalty
#' path <- quorvex(x, y, lambda_diversity = 0.5, num_models = 3,
#'                 num_lambdas_sparsity = 20)
#' path
#' # a diversity grid at a fixed sparsity penalty
#' g <- quorvex(x, y, lambda_sparsity = 0.05, lambda_diversity = c(0, 0.1, 1, 10),
#'              num_models = 3)
#' coef(g, s = 1)
#' @export
quorvex <- function(x, y, ..., lambda_sparsity = NULL, lambda_diversity = 0, alpha = 1,
                    num_models = 10, num_lambdas_sparsity = 100, tolerance = 1e-8,
                    max_iter = 1e5, weights = NULL, penalty.factor = NULL, exclude = NULL,
                    intercept = TRUE, standardize = TRUE, family = "gaussian") {
  call <- match.call()
  prep <- prepare_fit_data("quorvex", list(...), names(call), family, x, y, weights,
                           penalty.factor, exclude, intercept, standardize)
  binomial <- !is.null(prep$classes)
  options <- prep_native_options(prep)
  if (binomial) options$binomial <- 1
  alpha <- check_alpha(alpha)
  num_models <- check_num_models(num_models)
  tolerance <- check_tolerance(tolerance)
  max_iter <- check_max_iter(max_iter)
  num_lambdas_sparsity <- check_num_lambdas_sparsity(num_lambdas_sparsity)
  lambda_diversity <- check_lambda_diversity(lambda_diversity)
  check_unstandardised_scales(prep, alpha, num_models > 1 && any(lambda_diversity > 0))
  if (is.null(lambda_sparsity)) {
    check_sizes(nrow(prep$x), ncol(prep$x), num_models, num_lambdas_sparsity,
                "num_lambdas_sparsity", x_cells = x_cells(prep$x))
    lambda_sparsity <- default_sparsity_grid(prep$x, prep$y, alpha, num_lambdas_sparsity, options)
  } else {
    lambda_sparsity <- check_lambda_sparsity(lambda_sparsity)
  }
  if (length(lambda_sparsity) > 1 && length(lambda_diversity) > 1)
    abort("lambda_sparsity and lambda_diversity cannot both be grids: give a single value ",
          "for one of them (lengths ", length(lambda_sparsity), " and ",
          length(lambda_diversity), ")")

  path <- if (length(lambda_diversity) > 1) "diversity" else "sparsity"
  check_sizes(nrow(prep$x), ncol(prep$x), num_models,
              max(length(lambda_sparsity), length(lambda_diversity)),
              if (path == "diversity") "length(lambda_diversity)" else "length(lambda_sparsity)",
              x_cells = x_cells(prep$x))
  L <- max(length(lambda_sparsity), length(lambda_diversity))
  # One progress bar along the grid; an interrupt stops the fit.
  progress <- path_progress(L)
  settings <- c(list(alpha = alpha, num_models = num_models, tolerance = tolerance,
                     max_iter = max_iter, poll_interval = progress$interval), options)
  columns <- if (path == "sparsity")
    native_fit_path(prep$x, prep$y, settings, 1, lambda_sparsity, lambda_diversity,
                    progress$report)
  else
    native_fit_path(prep$x, prep$y, settings, 2, lambda_diversity, lambda_sparsity,
                    progress$report)
  progress$finish()
  fit <- fit_from_native(prep, checked_columns(columns), path, rep_len(lambda_sparsity, L),
                         rep_len(lambda_diversity, L),
                         c(list(alpha = alpha, num_models = num_models, tolerance = tolerance,
                                max_iter = max_iter), fit_data_options(prep)),
                         call)
  if (binomial) fit <- binomial_fit(fit, prep, attr(columns, "intercepts"))
  fit
}

# The data options a fit records (for print, and for the refits of coef and
# predict with exact = TRUE): the weights rescaled, the other arguments as
# given.
fit_data_options <- function(prep) {
  o <- prep$options
  list(weights = if (is.null(prep$given_weights)) o$weights else prep$given_weights[[1]],
       penalty.factor = o$given_factors,
       exclude = if (any(o$excluded)) which(o$excluded) else NULL,
       intercept = o$intercept, standardize = o$standardize)
}

# Log-spaced sparsity grid from the smallest penalty that keeps every
# coefficient of a cold start at zero, down to eps times it.
default_sparsity_grid <- function(x, y, alpha, size, options = list()) {
  grid <- native_sparsity_grid(x, y, alpha, size, 0, options)
  if (!all(is.finite(grid)) || max(grid) == 0)
    abort("the default sparsity grid cannot be formed: y is uncorrelated with every column ",
          "of x (every coefficient is zero at any penalty); give lambda_sparsity")
  grid
}

# The data options of the fits, as glmnet users know them: observation
# weights, penalty factors, excluded variables, no intercept, no
# standardisation. data_options() checks them against x (before any column
# is dropped); native_data_options() gives the settings the native routines
# read, for the columns that are fitted.

# A list with weights (n values summing to n, or NULL for equal weights),
# penalty_factor (p values summing to p as glmnet rescales them, or NULL),
# given_factors (penalty.factor as given), excluded (TRUE for the columns
# left out), intercept and standardize.
data_options <- function(x, weights = NULL, penalty.factor = NULL, exclude = NULL,
                         intercept = TRUE, standardize = TRUE) {
  weights <- check_weights(weights, nrow(x))
  factors <- check_penalty_factor(penalty.factor, check_exclude(exclude, x))
  list(weights = weights, penalty_factor = factors$penalty_factor,
       given_factors = penalty.factor, excluded = factors$excluded,
       intercept = check_intercept(intercept),
       standardize = check_standardize(standardize))
}

# The settings of the native routines for these options, for the columns
# `keep` of x (the others are not passed).
# Without standardisation the native code is told the powers of two the
# columns were scaled by (x_exponents), so the penalties apply to the
# coefficients of x as given.
native_data_options <- function(options, keep, x_exponents = NULL) {
  settings <- list(intercept = as.double(options$intercept),
                   standardize = as.double(options$standardize))
  if (!options$standardize && !is.null(x_exponents))
    settings$x_exponents <- as.double(x_exponents)
  if (!is.null(options$weights)) settings$weights <- options$weights
  if (!is.null(options$penalty_factor)) settings$penalty_factor <- options$penalty_factor[keep]
  settings
}

# TRUE when the options are those of a plain fit.
default_data_options <- function(options) {
  is.null(options$weights) && is.null(options$penalty_factor) && !any(options$excluded) &&
    options$intercept && options$standardize
}

# The name of the cross-validated measure of a "cv.quorvex" fit.
measure_name <- function(cv) {
  if (isTRUE(cv$type.measure %in% names(binomial_measure_titles)))
    return(binomial_measure_titles[[cv$type.measure]])
  if (identical(cv$type.measure, "mae")) "mean absolute error" else "mean squared error"
}

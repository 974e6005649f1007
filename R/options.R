# The data options of the fits, as glmnet users know them: observation
# weights, penalty factors, excluded variables, no intercept, no
# standardisation. check_data_options() checks them against x (before any
# column is dropped); native_data_options() gives the settings the native
# routines read, for the columns that are fitted.

# A list with weights (n values summing to n, or NULL for equal weights),
# penalty_factor (p values summing to p as glmnet rescales them, or NULL),
# excluded (TRUE for the columns left out), intercept and standardize.
check_data_options <- function(x, weights = NULL, penalty.factor = NULL, exclude = NULL,
                               intercept = TRUE, standardize = TRUE) {
  n <- nrow(x)
  p <- ncol(x)
  if (!is.null(weights)) {
    if (!is.numeric(weights) || !is.null(dim(weights)) || length(weights) != n)
      abort("weights must be a numeric vector with one value per row of x (", n, "), got ",
            describe(weights))
    if (!all(is.finite(weights)) || any(weights < 0))
      abort("weights must be finite and >= 0; found ",
            format(weights[!is.finite(weights) | weights < 0][1]))
    if (sum(weights) <= 0) abort("weights must not all be zero")
    weights <- as.double(weights) * (n / sum(weights))
  }
  excluded <- rep(FALSE, p)
  if (!is.null(exclude)) {
    if (is.character(exclude)) {
      names <- design_names(x)
      unknown <- setdiff(exclude, names)
      if (length(unknown) > 0)
        abort("exclude must name columns of x; not found: ", short_list(unknown))
      excluded[match(exclude, names)] <- TRUE
    } else if (is.numeric(exclude) && all(is.finite(exclude)) && all(exclude == round(exclude)) &&
               all(exclude >= 1 & exclude <= p)) {
      excluded[exclude] <- TRUE
    } else {
      abort("exclude must be column indices of x (whole numbers from 1 to ", p,
            ") or column names, got ", describe(exclude))
    }
  }
  given_factors <- penalty.factor
  if (!is.null(penalty.factor)) {
    if (!is.numeric(penalty.factor) || !is.null(dim(penalty.factor)) ||
        length(penalty.factor) != p)
      abort("penalty.factor must be a numeric vector with one value per column of x (", p,
            "), got ", describe(penalty.factor))
    if (anyNA(penalty.factor) || any(penalty.factor < 0))
      abort("penalty.factor must be >= 0 (Inf excludes a variable), got ",
            format(penalty.factor[is.na(penalty.factor) | penalty.factor < 0][1]))
    # As in glmnet: an infinite factor excludes its variable, excluded
    # variables count with factor 1, and the factors are rescaled to sum to p.
    excluded <- excluded | is.infinite(penalty.factor)
    penalty.factor[excluded] <- 1
    if (all(penalty.factor[!excluded] == 0))
      abort("penalty.factor must be positive for at least one variable that is not excluded")
    penalty.factor <- as.double(penalty.factor) * (p / sum(penalty.factor))
  }
  if (all(excluded)) abort("exclude must leave at least one variable of x to fit; all ", p,
                           " are excluded")
  list(weights = weights, penalty_factor = penalty.factor, given_factors = given_factors,
       excluded = excluded,
       intercept = check_flag(intercept, "intercept"),
       standardize = check_flag(standardize, "standardize"))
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
  if (!is.null(options$penalty_factor)) {
    factors <- options$penalty_factor[keep]
    if (all(factors == 0))
      abort("penalty.factor must be positive for at least one variable that is fitted ",
            "(not excluded and not constant)")
    settings$penalty_factor <- factors
  }
  settings
}

# TRUE when the options are those of a plain fit.
default_data_options <- function(options) {
  is.null(options$weights) && is.null(options$penalty_factor) && !any(options$excluded) &&
    options$intercept && options$standardize
}

# "mse" or "mae".
check_type_measure <- function(type.measure) {
  if (!is.character(type.measure) || length(type.measure) != 1 ||
      !type.measure %in% c("mse", "mae"))
    abort('type.measure must be "mse" or "mae", got ', describe(type.measure))
  type.measure
}

# The name of the cross-validated measure of a "cv.quorvex" fit.
measure_name <- function(cv) {
  if (identical(cv$type.measure, "mae")) "mean absolute error" else "mean squared error"
}

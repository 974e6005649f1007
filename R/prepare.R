# Data preparation shared by quorvex() and cv.quorvex(), and the way back from
# what the native routines return to a fit on the scale of the data.
#
# Constant columns of x are dropped before the fit and come back as zero
# coefficients. Each remaining column of x, and y, is multiplied by a power
# of two that brings its largest absolute value into [1, 2). A product by a
# power of two is exact in binary floating point (unless it falls below the
# normal range, which only entries some 300 orders of magnitude below the
# largest of their column can), so the means, standard deviations and
# standardised columns the native code computes are those of the data itself
# up to the power of two, while no square of an entry can overflow or
# underflow. The coefficients go back by the ratio of the two powers, again
# exactly.

# v * 2^k for any whole k, in two steps so that 2^k itself never leaves the
# double range (k runs from about -2100 to 2100).
times_power_of_two <- function(v, k) {
  half <- trunc(k / 2)
  v * 2^half * 2^(k - half)
}

# The exponent e with max|v| * 2^-e in [1, 2); 0 for a vector of zeros.
scale_exponent <- function(v) {
  top <- max(abs(v))
  if (top == 0) return(0)
  e <- floor(log2(top))
  scaled <- times_power_of_two(top, -e)
  if (scaled >= 2) e + 1 else if (scaled < 1) e - 1 else e
}

# Checks x and y and returns what the fit needs:
#   x, y          the data handed to the native routines: the non-constant
#                 columns of x and y, each times its power of two;
#   x_exponents   log2 of the factor each kept column was divided by;
#   y_exponent    the same for y;
#   keep          TRUE for the columns of x that are fitted;
#   names, named  the column names of x (made up when absent), and whether
#                 x had names of its own;
#   constant_means  the values of the constant columns.
# Constant columns are announced with a message; a response with two distinct
# values with a warning (the fit is least squares whatever y codes).
# The data options (weights, penalty.factor, exclude, intercept, standardize)
# are checked by data_options() and kept in `options`; excluded columns
# are left out of the fit like constant ones (keep is FALSE for both), and
# with weights a column is constant when it is on the rows of positive weight.
prepare_data <- function(x, y, weights = NULL, penalty.factor = NULL, exclude = NULL,
                         intercept = TRUE, standardize = TRUE) {
  # (Before check_x, which names the columns of a sparse x.)
  named <- !missing(x) && !is.null(colnames(x))
  x <- check_x(x)
  names <- design_names(x)
  options <- data_options(x, weights, penalty.factor, exclude, intercept, standardize)
  weighted_rows <- if (is.null(options$weights)) rep(TRUE, nrow(x)) else options$weights > 0
  y <- check_y(y, nrow(x), if (is.null(options$weights)) TRUE else weighted_rows, options$intercept)
  sparse <- is_sparse(x)
  # The constant columns, the scaled copy of the others and of y, and their
  # means and standard deviations (normalised by n), in one pass in the
  # native code, with the arithmetic of constant_columns, scale_exponent,
  # times_power_of_two, colMeans and mean. A sparse x is read from its
  # non-zeros, with the weights and the centring of the data options.
  prep <- if (sparse) native_prepare_sparse(x, y, options$weights, options$intercept)
          else native_prepare(x, y)
  constant <- !prep$keep
  # With weights, also the columns constant on the rows of positive weight.
  if (!is.null(options$weights) && !sparse)
    constant <- constant | constant_columns(x[weighted_rows, , drop = FALSE])
  if (all(constant))
    abort("x must have at least one column that is not constant; all ", ncol(x),
          " are (their standard deviation is zero)")
  if (any(constant))
    message(structure(class = c("quorvex_constant_columns", "message", "condition"), list(
      message = paste0("Constant column(s) of x get a zero coefficient in every model: ",
                       short_list(names[constant]), "\n"),
      call = NULL)))
  values <- unique(y)
  if (length(values) == 2)
    warning(structure(class = c("quorvex_two_values", "warning", "condition"), list(
      message = paste0("y has two distinct values (", paste(format(sort(values), trim = TRUE), collapse = " and "),
                       "); the fit is least squares on them, not a classification"),
      call = NULL)))
  constant <- constant & !options$excluded
  fitted <- !constant & !options$excluded
  if (!any(fitted)) abort("x must have a column that is neither constant nor excluded")
  # (Not in check_penalty_factor: the constant columns are known only now.)
  if (!is.null(options$penalty_factor) && all(options$penalty_factor[fitted] == 0))
    abort("penalty.factor must be positive for at least one variable that is fitted ",
          "(not excluded and not constant)")
  # The columns fitted among those the native preparation kept.
  chosen <- fitted[prep$keep]
  kept_names <- names[fitted]
  prepared_x <- if (sparse)
    methods::new("dgCMatrix", i = prep$x$i, p = prep$x$p, x = prep$x$x,
                 Dim = c(nrow(x), sum(prep$keep)))
  else prep$x
  if (!all(chosen)) prepared_x <- prepared_x[, chosen, drop = FALSE]
  # prepared_x is then the only reference to its values, so that the names
  # are set without a copy.
  prep$x <- NULL
  dimnames(prepared_x) <- list(rownames(x), kept_names)
  x_exponents <- stats::setNames(prep$x_exponents[chosen], kept_names)
  plain <- default_data_options(options)
  scaled <- if (plain || sparse)
    list(x_means = stats::setNames(prep$x_means[chosen], kept_names),
         x_sds = stats::setNames(prep$x_sds[chosen], kept_names),
         y_mean = prep$y_mean, y_sd = prep$y_sd, nobs = nrow(x))
  else data_scales(prepared_x, prep$y, options$weights, options$intercept)
  # The columns left out: their (weighted) means, for the intercepts.
  left_out <- !fitted
  left_means <- if (plain) prep$constant_means
                else if (!options$intercept) numeric(sum(left_out))
                else if (is.null(options$weights)) Matrix::colMeans(x[, left_out, drop = FALSE])
                else as.vector(Matrix::crossprod(x[, left_out, drop = FALSE], options$weights)) /
                       nrow(x)
  names(left_means) <- names[left_out]
  list(x = prepared_x, y = prep$y, x_exponents = x_exponents,
       y_exponent = prep$y_exponent, keep = fitted, names = names, named = named,
       constant_means = left_means, scaled = scaled, options = options)
}

# The settings of the native routines for the data options of `prep`.
prep_native_options <- function(prep) native_data_options(prep$options, prep$keep, prep$x_exponents)

# A "quorvex" object from the coefficients the native code fitted on the
# prepared data, given as one sparse matrix per model (`columns`: the 0-based
# rows i, among the kept columns, column starts p and values x of each of the
# L grid points): back to the scale of the data and to every column of x
# (the constant ones have no entries). Also stores the deviance along the
# grid, computed from the prepared data.
fit_from_native <- function(prep, columns, path, lambda_sparsity, lambda_diversity,
                            settings, call) {
  L <- length(lambda_sparsity)
  kept <- which(prep$keep)
  # Coefficient of kept column j: scaled coefficient * 2^(y_exponent - x_exponent_j).
  shift <- prep$y_exponent - prep$x_exponents
  # The models' coefficients summed in model order on the prepared scale,
  # for the deviance and the averaged model: dense for a dense x (its
  # product is dense anyway), sparse for a sparse x (p x L dense would
  # outgrow it).
  dense <- !is_sparse(prep$x)
  total <- if (dense) matrix(0, length(kept), L) else NULL
  # Each path fills the slots of one empty matrix of its size: the native
  # code hands every column's rows in increasing order, so the result is a
  # valid "dgCMatrix" without sparseMatrix()'s conversion and checks, which
  # cost more than the coefficients themselves on small data.
  path_shape <- empty_sparse(length(prep$keep), L, list(prep$names, paste0("s", seq_len(L))))
  prepared_shape <- empty_sparse(length(kept), L)
  beta <- lapply(columns, function(m) {
    rows <- m$i + 1L
    if (dense) {
      at <- cbind(rows, rep.int(seq_len(L), diff(m$p)))
      total[at] <<- total[at] + m$x
    } else {
      prepared <- filled_sparse(prepared_shape, m$i, m$p, m$x)
      total <<- if (is.null(total)) prepared else total + prepared
    }
    filled_sparse(path_shape, kept[rows] - 1L, m$p, times_power_of_two(m$x, shift[rows]))
  })
  if (!all(vapply(beta, function(b) all_finite(b@x), logical(1))))
    abort("the coefficients exceed the double range on the scale of the data ",
          "(y is about 2^", prep$y_exponent, ", the smallest column of x about 2^",
          min(prep$x_exponents), "); rescale x or y")
  scales <- prepared_scales(prep)
  fit <- new_quorvex(beta, path, lambda_sparsity, lambda_diversity, scales,
                     settings, prep$names, prep$named, call)
  fit$keep <- prep$keep
  fit$x_exponents <- prep$x_exponents
  fit$y_exponent <- prep$y_exponent
  # Averaged over the models (summed in model order, then divided by G).
  # (The null model: see empty_models.)
  fit$null_model <- empty_models(beta, scales$x_sds, if (is.null(prep$classes)) scales$y_sd else 1)
  averaged <- total / length(columns)
  # (A logistic fit's deviance is its own: binomial_fit() adds it.)
  if (is.null(prep$classes))
    fit <- structure(c(unclass(fit), deviance_along_grid(prep, averaged)), class = "quorvex")
  structure(c(unclass(fit), glmnet_fields(fit, data_scale_average(prep, averaged, shift))),
            class = "quorvex")
}

# An empty rows x columns "dgCMatrix", checked once, whose slots
# filled_sparse() replaces.
empty_sparse <- function(rows, columns, dimnames = list(NULL, NULL)) {
  methods::new("dgCMatrix", Dim = c(as.integer(rows), as.integer(columns)),
               p = integer(columns + 1), Dimnames = dimnames)
}

# `shape` with the 0-based rows i (increasing within each column), column
# starts p and values x of a sparse matrix of its size.
filled_sparse <- function(shape, i, p, x) {
  shape@i <- as.integer(i)
  shape@p <- as.integer(p)
  shape@x <- as.double(x)
  shape
}

# The averaged model of the prepared fit (kept columns x grid points) on the
# scale of the data, with a zero row for every column left out. A power of
# two scales every sum exactly, so this is the average of the models' paths
# on the scale of the data, summed in model order.
data_scale_average <- function(prep, averaged, shift) {
  kept <- which(prep$keep)
  p <- length(prep$keep)
  if (!is_sparse(averaged)) {
    out <- matrix(0, p, ncol(averaged))
    out[kept, ] <- times_power_of_two(averaged, shift)
    return(out)
  }
  averaged <- methods::as(averaged, "CsparseMatrix")
  rows <- averaged@i + 1L
  filled_sparse(empty_sparse(p, ncol(averaged)), kept[rows] - 1L, averaged@p,
                times_power_of_two(averaged@x, shift[rows]))
}

# The values x holds: n x p, or its non-zeros when it is sparse.
x_cells <- function(x) if (is_sparse(x)) length(x@x) else prod(dim(x))

# The sparse columns of every model of a grid fit (as fit_from_native takes
# them), checked: every coefficient finite.
checked_columns <- function(columns) {
  if (!all(vapply(columns, function(m) all_finite(m$x), logical(1))))
    abort("the fit could not be computed: the native routines returned non-finite ",
          "coefficients for these data")
  columns
}

# Means and standard deviations of the data, computed on the prepared data
# and put back on the scale of the data; a constant column has its value as
# mean and a zero standard deviation.
prepared_scales <- function(prep) {
  scaled <- prep$scaled
  p <- length(prep$keep)
  x_means <- x_sds <- stats::setNames(numeric(p), prep$names)
  x_means[!prep$keep] <- prep$constant_means
  x_means[prep$keep] <- times_power_of_two(scaled$x_means, prep$x_exponents)
  x_sds[prep$keep] <- times_power_of_two(scaled$x_sds, prep$x_exponents)
  list(x_means = x_means, x_sds = x_sds,
       y_mean = times_power_of_two(scaled$y_mean, prep$y_exponent),
       y_sd = times_power_of_two(scaled$y_sd, prep$y_exponent), nobs = scaled$nobs)
}

# The residual sum of squares of the ensemble prediction at every grid value
# (dev), that of the mean alone (nulldev), and the fraction of it the fit
# explains (dev_ratio). The ensemble prediction is linear in the averaged
# coefficients, so one product per grid value gives it.
# With weights (summing to n) the sums are weighted; without intercept
# nothing is centred and the null model is 0.
deviance_along_grid <- function(prep, averaged) {
  w <- prep$options$weights
  intercept <- !isFALSE(prep$options$intercept)
  weighted_mean <- function(v) if (is.null(w)) mean(v) else sum(w * v) / length(v)
  y_centred <- if (intercept) prep$y - weighted_mean(prep$y) else prep$y
  residuals <- if (is_sparse(prep$x)) {
    # A sparse x is not centred: its means enter through one row product.
    fitted <- as.matrix(prep$x %*% averaged)
    if (intercept) {
      centre <- as.vector(Matrix::crossprod(averaged, prep$scaled$x_means))
      fitted <- sweep(fitted, 2, centre)
    }
    y_centred - fitted
  } else {
    # The residuals of the centred x, centred a block of rows at a time
    # rather than in a copy of x: every residual is the same number. The
    # means are the prepared data's (weighted; 0 without intercept).
    x <- prep$x
    means <- prep$scaled$x_means
    residuals <- matrix(0, nrow(x), ncol(averaged))
    # Rows: a sixteenth of x at a time, or up to 2^20 values (and half of
    # x) when that is more: small data in few products.
    block <- max(ceiling(nrow(x) / 16),
                 min(floor(2^20 / max(1, ncol(x))), ceiling(nrow(x) / 2)))
    for (start in seq(1, nrow(x), by = block)) {
      rows <- start:min(nrow(x), start + block - 1)
      part <- x[rows, , drop = FALSE]
      if (intercept) part <- part - rep(means, each = length(rows))
      residuals[rows, ] <- y_centred[rows] - part %*% averaged
    }
    residuals
  }
  rss <- if (is.null(w)) colSums(residuals^2) else colSums(w * residuals^2)
  null_rss <- if (is.null(w)) sum(y_centred^2) else sum(w * y_centred^2)
  list(dev = times_power_of_two(rss, 2 * prep$y_exponent),
       nulldev = times_power_of_two(null_rss, 2 * prep$y_exponent),
       dev_ratio = 1 - rss / null_rss)
}

# The result of the complete fit on the prepared data, with the
# cross-validated error back on the scale of y (the penalties are on the
# standardised scale and need nothing). Stops when a number the fit reports
# is not finite.
restore_cv_result <- function(prep, result) {
  for (name in c("lambdas_sparsity", "lambdas_diversity", "lambda_sparsity_opt",
                 "lambda_diversity_opt", "cv_mse_opt", "index_opt"))
    if (!all(is.finite(result[[name]])))
      abort("the fit could not be computed: the cross-validation returned a non-finite ",
            name, " for these data")
  result$cv_mse_opt <- times_power_of_two(result$cv_mse_opt, error_exponent(prep, result))
  if (!is.finite(result$cv_mse_opt))
    abort("the cross-validated mean squared error exceeds the double range on the scale of y ",
          "(y is about 2^", prep$y_exponent, "); rescale y")
  result
}

# The average over the models (the second extent) of a p x G x L array, as
# a p x L matrix, model by model (no copy of the whole array).
model_average <- function(betas) {
  d <- dim(betas)
  total <- matrix(0, d[1], d[3])
  for (g in seq_len(d[2])) total <- total + betas[, g, ]
  total / d[2]
}

# TRUE when every value of a numeric array is finite, without the logical
# array of is.finite() (as large as the coefficients of a long grid): min()
# and max() are NaN or infinite as soon as one value is.
all_finite <- function(v) length(v) == 0 || (is.finite(min(v)) && is.finite(max(v)))

# The power of two that takes the cross-validated errors to the scale of y:
# twice y's for squared errors, y's for absolute ones.
error_exponent <- function(prep, result) {
  if (identical(result$type.measure, "mae")) prep$y_exponent else 2 * prep$y_exponent
}

# The first step of quorvex(), cv.quorvex() and compare_quorvex(): glmnet's
# names taken out of the dots of `fun` (set in its frame; `given` are the
# names of its call), the family checked, and the data prepared for it
# (prepare_binomial_data or prepare_data). A binomial prep holds `classes`.
prepare_fit_data <- function(fun, dots, given, family, x, y, weights, penalty.factor, exclude,
                             intercept, standardize) {
  take_glmnet_aliases(fun, dots, given, parent.frame())
  if (check_family(family) == "binomial")
    prepare_binomial_data(x, y, weights, penalty.factor, exclude, intercept, standardize)
  else prepare_data(x, y, weights, penalty.factor, exclude, intercept, standardize)
}

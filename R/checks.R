# The input checks of the user functions: one check_<argument>() per
# argument, called by every user function that takes it (the data and their
# options through prepare_data()), so that each rule has one copy. The
# native routines check little: the structure of a sparse x (the one check
# both sides share, see check_sparse_structure()), counts that are
# negative, not finite or too large for 32 bits, and sizes through the
# matrix library's errors; a constant column divides by zero in their
# standardisation (see prepare.R for how constant columns are taken out),
# and a fractional count is truncated. Every check here stops with a message that names the argument
# and says what was expected.

# Stops with a message built from its arguments, without the call (the
# message already names the argument).
abort <- function(...) stop(paste0(...), call. = FALSE)

short_list <- function(labels) {
  if (length(labels) > 6) labels <- c(labels[1:6], "...")
  paste(labels, collapse = ", ")
}

# TRUE for every column of `m` whose values are all equal up to rounding.
constant_columns <- function(m) {
  if (nrow(m) == 0) return(rep(TRUE, ncol(m)))
  # Column by column: apply() would first copy the whole matrix.
  lo <- vapply(seq_len(ncol(m)), function(j) min(m[, j]), numeric(1))
  hi <- vapply(seq_len(ncol(m)), function(j) max(m[, j]), numeric(1))
  hi - lo <= 64 * .Machine$double.eps * pmax(abs(lo), abs(hi))
}

# A numeric matrix with column names from `x` (a numeric matrix or a data
# frame of numeric columns), or a "dgCMatrix" from a sparse matrix of the
# Matrix package (other sparse classes are converted to it, never to a dense
# matrix). Columns without names become V1, V2, ...
as_design <- function(x, name = "x") {
  if (methods::is(x, "sparseMatrix")) return(as_sparse_design(x, name))
  if (is.data.frame(x)) {
    numeric_cols <- vapply(x, function(col) is.numeric(col) && is.null(dim(col)),
                           logical(1))
    if (!all(numeric_cols))
      abort(name, " must be a numeric matrix or a data frame of numeric columns; ",
            "column(s) ", paste(names(x)[!numeric_cols], collapse = ", "),
            " are not numeric")
    x <- as.matrix(x)
  }
  if (is.numeric(x) && is.null(dim(x)))
    abort(name, " must be a numeric matrix or a data frame of numeric columns (one row per ",
          "observation), not a numeric vector of length ", length(x),
          "; for a single variable use matrix(", name, ", ncol = 1)")
  if (!is.matrix(x) || !is.numeric(x))
    abort(name, " must be a numeric matrix or a data frame of numeric columns, not ",
          if (is.matrix(x)) paste(with_article(typeof(x)), "matrix")
          else paste("an object of class", class(x)[1]))
  if (ncol(x) == 0) abort(name, " must have at least one column")
  # A double x is returned as it is: any change to the caller's matrix, even
  # of its names, would copy it (design_names() gives the names).
  if (!is.double(x)) storage.mode(x) <- "double"
  if (!all_finite(x)) {
    cols <- which(colSums(!is.finite(x)) > 0)
    abort(name, " must not contain NA, NaN or infinite values; found in column(s) ",
          short_list(design_names(x)[cols]))
  }
  x
}

# The column names of x, "V" and the column number where a name is missing.
design_names <- function(x) {
  names <- colnames(x)
  if (is.null(names)) names <- paste0("V", seq_len(ncol(x)))
  bad <- which(names == "" | is.na(names))
  names[bad] <- paste0("V", bad)
  names
}

# TRUE for a sparse x as as_design() returns it.
is_sparse <- function(x) methods::is(x, "dgCMatrix")

# as_design() for a sparse matrix of the Matrix package: a "dgCMatrix" with
# column names; the checks read only the stored values.
as_sparse_design <- function(x, name) {
  if (!is_sparse(x)) {
    x <- tryCatch(methods::as(methods::as(methods::as(x, "CsparseMatrix"), "generalMatrix"),
                              "dMatrix"),
                  error = function(e)
                    abort(name, " must be a numeric sparse matrix; an object of class ",
                          class(x)[1], " cannot be converted to a dgCMatrix: ",
                          conditionMessage(e)))
    if (!is_sparse(x))
      abort(name, " must be a numeric sparse matrix (a dgCMatrix), not an object of class ",
            class(x)[1])
  }
  check_sparse_structure(x, name)
  if (ncol(x) == 0) abort(name, " must have at least one column")
  names <- design_names(x)
  dimnames(x) <- list(rownames(x), names)
  if (!all_finite(x@x)) {
    columns <- findInterval(which(!is.finite(x@x)) - 1, x@p)
    abort(name, " must not contain NA, NaN or infinite values; found in column(s) ",
          short_list(names[unique(columns)]))
  }
  x
}

# Stops, naming the argument, when the slots of the "dgCMatrix" x do not
# make a sparse matrix (wrong types or lengths, column starts that do not
# run from 0 up to the number of values, row indices out of range or not
# increasing within a column): Matrix's own methods and the native code
# would read outside them. One pass in the native code, which runs the same
# check again on whatever it is handed.
check_sparse_structure <- function(x, name) {
  problem <- .Call(`_Quorvex_Sparse_Problem`, x)
  if (!is.null(problem)) abort(name, " is not a well-formed sparse matrix (dgCMatrix): ", problem)
  invisible(x)
}

# The design x (see as_design()), of at least 2 rows.
check_x <- function(x) {
  if (missing(x)) abort("x and y must be given: the data to fit")
  x <- as_design(x, "x")
  if (nrow(x) < 2) abort("x must have at least 2 rows, got ", nrow(x))
  x
}

# The response as a plain double vector of length n, not constant (with an
# intercept) or not zero everywhere (without: the models go through the
# origin, so a constant y is a fit like any other).
check_y <- function(y, n, rows = TRUE, intercept = TRUE) {
  if (missing(y)) abort("x and y must be given: the data to fit")
  if (is.data.frame(y) && ncol(y) == 1) y <- y[[1]]
  if (is.matrix(y) && ncol(y) == 1) y <- drop(y)
  if (!is.numeric(y) || !is.null(dim(y)))
    abort("y must be a numeric vector, not ",
          if (is.null(dim(y))) paste("an object of class", class(y)[1]) else "a matrix of several columns")
  if (length(y) != n)
    abort("y must have one value per row of x (", n, "), got ", length(y))
  if (!all(is.finite(y)))
    abort("y must not contain NA, NaN or infinite values; found at position(s) ",
          paste(utils::head(which(!is.finite(y)), 6), collapse = ", "))
  if (intercept && constant_columns(matrix(y[rows], ncol = 1)))
    abort("y must not be constant", if (!isTRUE(rows)) " on the rows of positive weight",
          " (its standard deviation is zero)")
  if (!intercept && all(y[rows] == 0))
    abort("y must not be zero", if (!isTRUE(rows)) " on every row of positive weight" else " everywhere",
          " (with intercept = FALSE its root mean square is the scale of the fit)")
  as.double(y)
}

# The values v (finite, >= 0, some positive) times the factor that makes
# them sum to `total`. Divided by the largest first: the sum of values near
# the largest double overflows, and total / sum of values near the smallest
# does.
rescaled_to_sum <- function(v, total) {
  v <- as.double(v) / max(v)
  v * (total / sum(v))
}

# Observation weights: NULL, or n values >= 0, positive on at least 2 rows,
# returned rescaled to sum to n.
check_weights <- function(weights, n) {
  if (is.null(weights)) return(NULL)
  if (!is.numeric(weights) || !is.null(dim(weights)) || length(weights) != n)
    abort("weights must be a numeric vector with one value per row of x (", n, "), got ",
          describe(weights))
  if (!all(is.finite(weights)) || any(weights < 0))
    abort("weights must be finite and >= 0; found ",
          format(weights[!is.finite(weights) | weights < 0][1]))
  if (!any(weights > 0)) abort("weights must not all be zero")
  weights <- rescaled_to_sum(weights, n)
  if (sum(weights > 0) < 2) abort("weights must be positive on at least 2 rows")
  weights
}

# The columns of x left out of the fit (TRUE), by index or name (a name x
# has more than once is refused: which column it means is unclear). At least
# one must remain (infinite penalty factors exclude too:
# check_penalty_factor() says so when they exclude the rest).
check_exclude <- function(exclude, x) {
  p <- ncol(x)
  excluded <- rep(FALSE, p)
  if (!is.null(exclude)) {
    if (is.character(exclude)) {
      names <- design_names(x)
      unknown <- setdiff(exclude, names)
      if (length(unknown) > 0)
        abort("exclude must name columns of x; not found: ", short_list(unknown))
      ambiguous <- intersect(exclude, names[duplicated(names)])
      if (length(ambiguous) > 0)
        abort("exclude names column(s) that x has more than once: ", short_list(ambiguous),
              "; give their column indices")
      excluded[match(exclude, names)] <- TRUE
    } else if (is.numeric(exclude) && all(is.finite(exclude)) && all(exclude == round(exclude)) &&
               all(exclude >= 1 & exclude <= p)) {
      excluded[exclude] <- TRUE
    } else {
      abort("exclude must be column indices of x (whole numbers from 1 to ", p,
            ") or column names, got ", describe(exclude))
    }
  }
  if (all(excluded))
    abort("exclude must leave at least one variable of x to fit; all ", p, " are excluded")
  excluded
}

# Penalty factors: NULL, or one value >= 0 per column of x, positive for a
# variable that is not excluded. As in glmnet, an infinite factor excludes
# its variable, excluded variables count with factor 1, and the factors are
# rescaled to sum to p. Returns the rescaled factors (penalty_factor) and
# the columns excluded by exclude (`excluded`) or by their factor.
check_penalty_factor <- function(penalty.factor, excluded) {
  if (is.null(penalty.factor)) return(list(penalty_factor = NULL, excluded = excluded))
  p <- length(excluded)
  if (!is.numeric(penalty.factor) || !is.null(dim(penalty.factor)) ||
      length(penalty.factor) != p)
    abort("penalty.factor must be a numeric vector with one value per column of x (", p,
          "), got ", describe(penalty.factor))
  if (anyNA(penalty.factor) || any(penalty.factor < 0))
    abort("penalty.factor must be >= 0 (Inf excludes a variable), got ",
          format(penalty.factor[is.na(penalty.factor) | penalty.factor < 0][1]))
  excluded <- excluded | is.infinite(penalty.factor)
  if (all(excluded))
    abort("penalty.factor must leave at least one variable to fit (Inf excludes a variable); ",
          "with exclude, it excludes all ", p)
  penalty.factor[excluded] <- 1
  if (all(penalty.factor[!excluded] == 0))
    abort("penalty.factor must be positive for at least one variable that is not excluded")
  list(penalty_factor = rescaled_to_sum(penalty.factor, p),
       excluded = excluded)
}

check_intercept <- function(intercept) check_flag(intercept, "intercept")

check_standardize <- function(standardize) check_flag(standardize, "standardize")

# The significant digits of print: a single whole number from 1 to 22 (what
# signif and format take).
check_digits <- function(digits) check_count(digits, "digits", 1, 22)

# A single whole number in [lower, upper], returned as a double.
check_count <- function(value, name, lower, upper = 4294967295) {
  range_text <- if (is.finite(upper)) paste0("from ", lower, " to ", format(upper, scientific = FALSE))
                else paste0("of at least ", lower)
  if (!is.numeric(value) || length(value) != 1 || !is.finite(value) ||
      value != round(value) || value < lower || value > upper)
    abort(name, " must be a single whole number ", range_text, ", got ", describe(value))
  as.double(value)
}

check_flag <- function(value, name) {
  if (!is.logical(value) || length(value) != 1 || is.na(value))
    abort(name, " must be TRUE or FALSE, got ", describe(value))
  value
}

# A single value in (0, 1], or with `several` (compare_quorvex, cv.quorvex)
# a non-empty vector of them, with `distinct` no value twice.
check_alpha <- function(alpha, several = FALSE, distinct = FALSE) {
  if (several) {
    if (!is.numeric(alpha) || length(alpha) == 0)
      abort("alpha must be a non-empty numeric vector of values in (0, 1], got ",
            describe(alpha))
    alpha <- vapply(alpha, check_alpha, numeric(1))
    if (distinct && anyDuplicated(alpha))
      abort("alpha must hold distinct values (the candidates cv.quorvex chooses among), got ",
            describe(alpha))
    return(alpha)
  }
  if (is.numeric(alpha) && length(alpha) > 1)
    abort("alpha must be a single number in (0, 1] here, got ", describe(alpha),
          "; cv.quorvex(alpha = c(...)) chooses one of several by cross-validation")
  if (!is.numeric(alpha) || length(alpha) != 1 || !is.finite(alpha) ||
      alpha <= 0 || alpha > 1)
    abort("alpha must be a single number in (0, 1], got ", describe(alpha))
  as.double(alpha)
}

# A single count >= 1, or with `several` (compare_quorvex) a non-empty
# vector of them.
check_num_models <- function(num_models, several = FALSE) {
  if (several) {
    if (!is.numeric(num_models) || length(num_models) == 0)
      abort("num_models must be a non-empty numeric vector of whole numbers >= 1, got ",
            describe(num_models))
    return(vapply(num_models, check_num_models, numeric(1)))
  }
  check_count(num_models, "num_models", 1)
}

check_num_lambdas_sparsity <- function(num_lambdas_sparsity)
  check_count(num_lambdas_sparsity, "num_lambdas_sparsity", 1)

check_num_lambdas_diversity <- function(num_lambdas_diversity)
  check_count(num_lambdas_diversity, "num_lambdas_diversity", 1)

# From 2 folds to one per row (n rows).
check_num_folds <- function(num_folds, n) check_count(num_folds, "num_folds", 2, n)

check_max_iter <- function(max_iter) check_count(max_iter, "max_iter", 0)

check_tolerance <- function(tolerance) {
  if (!is.numeric(tolerance) || length(tolerance) != 1 || !is.finite(tolerance) ||
      tolerance < 0)
    abort("tolerance must be a single finite number >= 0, got ", describe(tolerance))
  as.double(tolerance)
}

# A penalty grid: a non-empty vector of finite values >= 0, sorted ascending
# (the native grid fit starts from the last value, where the fit is sparsest).
check_penalties <- function(lambdas, name) {
  if (!is.numeric(lambdas) || length(lambdas) == 0 || !all(is.finite(lambdas)) ||
      any(lambdas < 0))
    abort(name, " must be a non-empty numeric vector of finite values >= 0, got ",
          describe(lambdas))
  sort(as.double(lambdas))
}

check_lambda_sparsity <- function(lambda_sparsity)
  check_penalties(lambda_sparsity, "lambda_sparsity")

# A grid, or with `single` (cv.quorvex, which cross-validates the sparsity
# grid at it) one value.
check_lambda_diversity <- function(lambda_diversity, single = FALSE) {
  lambda_diversity <- check_penalties(lambda_diversity, "lambda_diversity")
  if (single && length(lambda_diversity) != 1)
    abort("lambda_diversity must be a single value (the sparsity grid is cross-validated ",
          "at it), got ", length(lambda_diversity), " values")
  lambda_diversity
}

# The ratio of the sparsity grid given, or 0 for the native code's default
# (1e-4 with more rows than columns, 1e-2 without).
check_lambda_min_ratio <- function(lambda_min_ratio) {
  if (is.null(lambda_min_ratio)) return(0)
  if (!is.numeric(lambda_min_ratio) || length(lambda_min_ratio) != 1 ||
      !is.finite(lambda_min_ratio) || lambda_min_ratio <= 0 || lambda_min_ratio >= 1)
    abort("lambda_min_ratio must be a single number in (0, 1), got ", describe(lambda_min_ratio))
  as.double(lambda_min_ratio)
}

# The rule proposing the diversity penalty, by name.
check_diversity_rule <- function(diversity_rule) {
  rules <- c("1se", "min")
  if (!is.character(diversity_rule) || length(diversity_rule) != 1 ||
      !(diversity_rule %in% rules))
    abort("diversity_rule must be one of ", paste0('"', rules, '"', collapse = ", "),
          ", got ", describe(diversity_rule))
  diversity_rule
}

# Standard errors of the paired fold differences a diverse curve must gain.
check_diversity_margin <- function(diversity_margin) {
  if (!is.numeric(diversity_margin) || length(diversity_margin) != 1 ||
      !is.finite(diversity_margin) || diversity_margin < 0)
    abort("diversity_margin must be a single finite number >= 0, got ",
          describe(diversity_margin))
  as.double(diversity_margin)
}

# "mse" or "mae".
# "deviance" and "default" are glmnet's names of the mean squared error of a
# least-squares fit.
check_type_measure <- function(type.measure) {
  if (!is.character(type.measure) || length(type.measure) != 1 ||
      !type.measure %in% c("mse", "mae", "deviance", "default"))
    abort('type.measure must be "mse" or "mae" (or "deviance" or "default", the mean squared ',
          'error), got ', describe(type.measure))
  if (type.measure %in% c("deviance", "default")) "mse" else type.measure
}

# "gaussian" (least squares) or "binomial" (the logistic model), glmnet's names.
check_family <- function(family) {
  if (!is.character(family) || length(family) != 1 || !family %in% c("gaussian", "binomial"))
    abort('family must be "gaussian" (least squares) or "binomial" (the logistic model of a ',
          'two-class y), got ', describe(family))
  family
}

# NULL (every core this process may use; see thread_count()) or a count
# from 1 to 1024.
check_num_threads <- function(num_threads) {
  if (is.null(num_threads)) return(NULL)
  check_count(num_threads, "num_threads", 1, 1024)
}

# The order of the rows the folds are formed in: TRUE (a random
# permutation), FALSE (the given order) or a permutation of the n rows,
# returned as an integer vector. compare_quorvex takes only TRUE or FALSE
# (`permutation = FALSE`).
check_permute <- function(permute, n, permutation = TRUE) {
  if (!permutation) return(check_flag(permute, "permute"))
  if (is.logical(permute) && length(permute) == 1 && !is.na(permute)) return(permute)
  if (is.numeric(permute) && length(permute) == n && all(is.finite(permute)) &&
      identical(sort(as.integer(permute)), seq_len(n)) && all(permute == round(permute)))
    return(as.integer(permute))
  abort("permute must be TRUE, FALSE or a permutation of 1:", n, " (the rows of x), got ",
        describe(permute))
}

# Fold ids given by the user: NULL, or a vector of n whole numbers (or a
# matrix with n rows, a split per column) taking every value 1..K, K >= 2;
# returned as an integer matrix.
check_foldid <- function(foldid, n) {
  if (is.null(foldid)) return(NULL)
  ids <- if (is.matrix(foldid)) foldid else matrix(foldid, ncol = 1)
  if (!is.numeric(ids) || nrow(ids) != n || anyNA(ids) || any(ids != round(ids)))
    abort("foldid must be a vector of ", n, " whole numbers (a fold for every row of x), got ",
          describe(foldid))
  for (r in seq_len(ncol(ids))) {
    K <- max(ids[, r])
    if (min(ids[, r]) < 1 || K < 2 || !all(seq_len(K) %in% ids[, r]))
      abort("foldid must take every value from 1 to the number of folds (at least 2), got ",
            paste(sort(unique(ids[, r])), collapse = " "))
  }
  storage.mode(ids) <- "integer"
  ids
}

# The number of random splits of cv.quorvex: 1 to 1000, 1 when the rows are
# not permuted, and with fold ids (checked, `foldid`) 1 or their number of
# columns.
check_num_repeats <- function(num_repeats, permute, foldid) {
  num_repeats <- check_count(num_repeats, "num_repeats", 1, 1000)
  if (!is.null(foldid)) {
    if (num_repeats != 1 && ncol(foldid) != num_repeats)
      abort("num_repeats must be 1 (or the number of columns of foldid) when foldid is given, got ",
            num_repeats)
    return(num_repeats)
  }
  if (isFALSE(permute) && num_repeats > 1)
    abort("num_repeats must be 1 when permute = FALSE (every split would be the same), got ",
          num_repeats)
  num_repeats
}

# The number of random splits of compare_quorvex: 1 when the rows are not
# permuted.
check_repeats <- function(repeats, permute) {
  repeats <- check_count(repeats, "repeats", 1)
  if (isFALSE(permute) && repeats > 1)
    abort("repeats must be 1 when permute = FALSE (every split would be the same), got ",
          repeats)
  repeats
}

# Every fold needs rows of positive weight on both sides: training rows to
# fit, and held-out rows whose error it measures (else a mean over no
# weight: NaN), for either family.
check_fold_weights <- function(ids, weights = NULL) {
  if (is.null(weights)) return(invisible())
  for (r in seq_len(ncol(ids))) for (k in seq_len(max(ids[, r]))) {
    where <- paste0(" fold ", k, if (ncol(ids) > 1) paste0(" of split ", r))
    if (!any(weights[ids[, r] != k] > 0))
      abort("weights are zero on every training row of", where, "; use other folds")
    if (!any(weights[ids[, r] == k] > 0))
      abort("weights are zero on every held-out row of", where,
            ", which has no error to measure; use other folds")
  }
}

# A response that is constant on the training rows of some fold cannot be
# standardised there (with an intercept; without one, a response of zeros).
# With weights, on the training rows of positive weight.
check_fold_response <- function(y, ids, weights = NULL, intercept = TRUE) {
  check_fold_weights(ids, weights)
  for (r in seq_len(ncol(ids))) for (k in seq_len(max(ids[, r]))) {
    rows <- ids[, r] != k
    if (!is.null(weights)) rows <- rows & weights > 0
    train <- y[rows]
    where <- paste0(" fold ", k, if (ncol(ids) > 1) paste0(" of split ", r))
    if (intercept && max(train) - min(train) <= 64 * .Machine$double.eps * max(abs(train)))
      abort("y is constant on the training rows", if (!is.null(weights)) " of positive weight",
            " of", where, "; use fewer folds or other folds")
    if (!intercept && all(train == 0))
      abort("y is zero on the training rows", if (!is.null(weights)) " of positive weight",
            " of", where, "; use fewer folds or other folds")
  }
}

# Without standardisation the penalties are stated on the coefficients of x
# as given: the sparsity penalty of a column scales with 1 / its scale, the
# ridge part of the elastic net (alpha < 1) and the diversity penalty with
# the square of it, which leaves the double range for a column below about
# 1e-154 or above 1e154. Such columns are fitted where only the sparsity
# penalty is read (alpha = 1 and no diversity penalty: `diversity` FALSE)
# and refused elsewhere.
check_unstandardised_scales <- function(prep, alpha, diversity) {
  if (prep$options$standardize || (all(alpha == 1) && !diversity)) return(invisible(NULL))
  # log2 of 1 / the scale of each fitted column (its sd on the data's scale).
  log_ratio <- -(prep$x_exponents + log2(prep$scaled$x_sds))
  far <- abs(log_ratio) > 500
  if (any(far))
    abort("standardize = FALSE cannot fit ",
          if (any(alpha < 1)) "an elastic net (alpha < 1)" else "a diversity penalty",
          " on column(s) of x whose scale is below about 1e-150 or above 1e150 (",
          short_list(names(prep$x_exponents)[far]), "): the penalty on the square of their ",
          "coefficients leaves the double range; rescale them or use standardize = TRUE")
  invisible(NULL)
}

# Stops before any allocation when the fit would need arrays beyond what the
# native code can index (32-bit element counts) or beyond a memory bound
# (option quorvex.max_memory, in bytes; 8 GiB by default; x_cells: the
# values x holds, its non-zeros when it is sparse). `grid` is the
# largest number of grid values held at once, `grid_name` the argument that
# sets it.
check_sizes <- function(n, p, num_models, grid, grid_name, grid_value = grid, x_cells = n * p) {
  cells <- p * num_models * grid
  limit <- .Machine$integer.max
  sizes <- paste0(p, " variables x ", format(num_models, scientific = FALSE),
                  " models x ", format(grid, scientific = FALSE), " grid values")
  if (cells > limit || n * num_models > limit)
    abort("num_models = ", format(num_models, scientific = FALSE), " (with ", grid_name, " = ",
          format(grid_value, scientific = FALSE), ") asks for ",
          if (cells > limit) paste0(format(cells, digits = 3), " coefficients (", sizes, ")")
          else paste0(format(n * num_models, digits = 3), " residuals (", n, " rows x ",
                      format(num_models, scientific = FALSE), " models)"),
          ", more than the ", limit, " elements an array of the native code can hold")
  bytes <- 8 * (3 * cells + 3 * n * num_models + x_cells)
  bound <- getOption("quorvex.max_memory", 8 * 2^30)
  if (bytes > bound)
    abort("num_models = ", format(num_models, scientific = FALSE), " (with ", grid_name, " = ",
          format(grid_value, scientific = FALSE), ") needs about ", format(bytes / 2^30, digits = 3),
          " GiB (", sizes, "), more than options(quorvex.max_memory) allows (",
          format(bound / 2^30, digits = 3), " GiB)")
  invisible(NULL)
}

# The size check of the complete fit: the sparsity grid, or the diversity
# grid with the 0 in front of it, whichever is longer.
check_cv_sizes <- function(prep, num_models, num_lambdas_sparsity, num_lambdas_diversity) {
  longer_sparsity <- num_lambdas_sparsity >= num_lambdas_diversity + 1
  check_sizes(nrow(prep$x), ncol(prep$x), num_models,
              max(num_lambdas_sparsity, num_lambdas_diversity + 1),
              if (longer_sparsity) "num_lambdas_sparsity" else "num_lambdas_diversity",
              if (longer_sparsity) num_lambdas_sparsity else num_lambdas_diversity,
              x_cells(prep$x))
}

# New observations for a fit on the variables `names`: a numeric matrix with
# those columns, in that order. When the fit's data had column names
# (`named`), all distinct, named columns of newx are matched by name; with
# a name repeated they are taken by position, as glmnet takes every newx. Predictions of
# every `type` but "coefficients" and "nonzero" need them.
check_newx <- function(newx, names, named, type) {
  if (missing(newx))
    abort('newx must be given for type = "', type, '": the observations to predict')
  p <- length(names)
  if (is.numeric(newx) && is.null(dim(newx))) {
    if (length(newx) != p)
      abort("newx must be a matrix or data frame with the ", p, " columns of the x the fit ",
            "was made on, or a vector of ", p, " values for one observation; got a ",
            "vector of length ", length(newx))
    newx <- matrix(newx, nrow = 1, dimnames = list(NULL, names(newx)))
  }
  given_names <- if (is.data.frame(newx) || is.matrix(newx) || methods::is(newx, "Matrix"))
    colnames(newx)
  newx <- as_design(newx, "newx")
  if (named && !is.null(given_names) && !anyDuplicated(names)) {
    missing_names <- setdiff(names, given_names)
    unknown <- setdiff(given_names, names)
    repeated <- unique(given_names[duplicated(given_names)])
    if (length(missing_names) || length(unknown) || length(repeated))
      abort("newx must have the ", p, " columns of the x the fit was made on, by name; ",
            paste(c(if (length(missing_names)) paste("missing:", short_list(missing_names)),
                    if (length(unknown)) paste("not in the fit:", short_list(unknown)),
                    if (length(repeated)) paste("repeated:", short_list(repeated))),
                  collapse = "; "))
    newx <- newx[, names, drop = FALSE]
  }
  if (ncol(newx) != p)
    abort("newx must have the ", p, " columns of the x the fit was made on, got ", ncol(newx))
  colnames(newx) <- names
  newx
}

# The type of predict's result; its default (the vector of all types) is
# "response".
# "link" is glmnet's linear predictor, which for least squares is the response.
check_type <- function(type) {
  types <- c("response", "models", "coefficients", "nonzero")
  if (identical(type, types)) return("response")
  if (!is.character(type) || length(type) != 1 || !type %in% c(types, "link"))
    abort('type must be "response", "models", "coefficients" or "nonzero", got ',
          describe(type))
  if (type == "link") "response" else type
}

check_ensemble <- function(ensemble) check_flag(ensemble, "ensemble")

check_exact <- function(exact) check_flag(exact, "exact")

# "a" or "an" before `word`.
with_article <- function(word) paste(if (grepl("^[aeiou]", word)) "an" else "a", word)

# A short text for a rejected value.
describe <- function(value) {
  if (is.null(value)) return("NULL")
  if (!is.atomic(value)) return(paste("an object of class", class(value)[1]))
  if (length(value) != 1) return(paste(with_article(typeof(value)), "vector of length", length(value)))
  if (is.character(value)) return(paste0('"', value, '"'))
  format(value)
}

# What the arguments of glmnet that users carry over are called here, or why
# there is no such argument, by function.
glmnet_arguments <- list(
  cv.quorvex = c(
    lambda = paste0("use lambda_sparsity to cross-validate a grid of your own (glmnet's lambda ",
                    "divided by the standard deviation of y); num_lambdas_sparsity and ",
                    "lambda_min_ratio set the default grid"),
    thresh = "use tolerance", maxit = "use max_iter",
    parallel = "the folds run on num_threads threads"),
  quorvex = c(
    lambda = "use lambda_sparsity (glmnet's lambda divided by the standard deviation of y)",
    thresh = "use tolerance", maxit = "use max_iter"),
  compare_quorvex = c(thresh = "use tolerance", maxit = "use max_iter"),
  any = c(offset = "offsets are not supported"))

# Refuses what reached the ... of `fun` (which follows x and y, so that
# every other argument is matched by its full name only): abbreviations of
# its arguments (R would otherwise take `lambda` for `lambda_min_ratio`),
# names it does not know, and values without a name after x and y. Names
# glmnet users carry over get the name meant here.
check_dots <- function(fun, dots, formal_names) {
  if (length(dots) == 0) return(invisible(NULL))
  formal_names <- setdiff(formal_names, "...")
  given <- names(dots)
  if (is.null(given) || any(given == ""))
    abort(fun, " takes x and y by position and every other argument by name; got ",
          sum(if (is.null(given)) rep(TRUE, length(dots)) else given == ""),
          " value(s) without a name")
  hints <- c(glmnet_arguments[[fun]], glmnet_arguments$any)
  name <- given[1]
  partial <- formal_names[startsWith(formal_names, name)]
  closest <- formal_names[which.min(utils::adist(name, formal_names, ignore.case = TRUE))]
  close <- utils::adist(name, closest, ignore.case = TRUE) <= max(2, nchar(name) / 3)
  abort(fun, " has no argument ", name,
        if (length(partial)) paste0(" (arguments are not abbreviated: ",
                                    paste(partial, collapse = " or "), ")"),
        if (name %in% names(hints)) paste0(": ", hints[[name]])
        else if (length(partial)) ""
        else if (close) paste0("; did you mean ", closest, "?")
        else paste0("; its arguments are ", paste(formal_names, collapse = ", ")))
}

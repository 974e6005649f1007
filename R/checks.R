# Argument checks shared by the user functions. The native routines check
# little: counts that are negative, not finite or too large for 32 bits, and
# sizes through the matrix library's errors; a constant column divides by
# zero in their standardisation (see prepare.R for how constant columns are
# taken out), and a fractional count is truncated. Every check here stops
# with a message that names the argument and says what was expected.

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

# The response as a plain double vector of length n, not constant (with an
# intercept) or not zero everywhere (without: the models go through the
# origin, so a constant y is a fit like any other).
check_y <- function(y, n, rows = TRUE, intercept = TRUE) {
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

# A single whole number in [lower, upper], returned as a double.
check_count <- function(value, name, lower, upper = 4294967295) {
  range_text <- if (is.finite(upper)) paste0("from ", lower, " to ", format(upper, scientific = FALSE))
                else paste0("of at least ", lower)
  if (!is.numeric(value) || length(value) != 1 || !is.finite(value) ||
      value != round(value) || value < lower || value > upper)
    abort(name, " must be a single whole number ", range_text, ", got ", describe(value))
  as.double(value)
}

check_alpha <- function(alpha) {
  if (!is.numeric(alpha) || length(alpha) != 1 || !is.finite(alpha) ||
      alpha <= 0 || alpha > 1)
    abort("alpha must be a single number in (0, 1], got ", describe(alpha))
  as.double(alpha)
}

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

check_flag <- function(value, name) {
  if (!is.logical(value) || length(value) != 1 || is.na(value))
    abort(name, " must be TRUE or FALSE, got ", describe(value))
  value
}

# The rows of the data in the order the folds are formed: a random
# permutation (permute = TRUE), the given order (FALSE) or a permutation the
# caller gives.
check_permutation <- function(permute, n) {
  if (is.logical(permute) && length(permute) == 1 && !is.na(permute))
    return(if (permute) sample.int(n) else seq_len(n))
  if (is.numeric(permute) && length(permute) == n && all(is.finite(permute)) &&
      identical(sort(as.integer(permute)), seq_len(n)) && all(permute == round(permute)))
    return(as.integer(permute))
  abort("permute must be TRUE, FALSE or a permutation of 1:", n, " (the rows of x), got ",
        describe(permute))
}


# New observations for a fit on the variables `names`: a numeric matrix with
# those columns, in that order. When the fit's data had column names
# (`named`), named columns of newx are matched by name.
check_newx <- function(newx, names, named) {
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
  if (named && !is.null(given_names)) {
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
    nfolds = "use num_folds", nlambda = "use num_lambdas_sparsity",
    lambda.min.ratio = "use lambda_min_ratio", thresh = "use tolerance", maxit = "use max_iter",
    parallel = "the folds run on num_threads threads",
    type.measure = "the cross-validated error is the mean squared error"),
  quorvex = c(
    lambda = "use lambda_sparsity (glmnet's lambda divided by the standard deviation of y)",
    nlambda = "use num_lambdas_sparsity", thresh = "use tolerance", maxit = "use max_iter"),
  compare_quorvex = c(
    nfolds = "use num_folds", nlambda = "use num_lambdas_sparsity", thresh = "use tolerance",
    maxit = "use max_iter"),
  any = c(
    family = "the fit is always least squares (gaussian)",
    standardize = "the columns of x are always standardised, and the coefficients returned on their scale",
    intercept = "every model has an intercept",
    weights = "observation weights are not supported",
    offset = "offsets are not supported",
    penalty.factor = "every variable has the same penalty"))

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

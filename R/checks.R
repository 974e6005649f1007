# Argument checks shared by the user functions. The native routines check
# little: counts that are negative, not finite or too large for 32 bits, and
# sizes through the matrix library's errors; a constant column divides by
# zero in their standardisation (see prepare.R for how constant columns are
# taken out), and a fractional count is truncated. Every check here stops
# with a message that names the argument and says what was expected.

# Stops with a message built from its arguments, without the call (the
# message already names the argument).
abort <- function(...) stop(paste0(...), call. = FALSE)

# Names of the columns of `m` listed by `which`, for messages.
column_labels <- function(m, which) short_list(colnames(m)[which])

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
# frame of numeric columns). Columns without names become V1, V2, ...
as_design <- function(x, name = "x") {
  if (is.data.frame(x)) {
    numeric_cols <- vapply(x, function(col) is.numeric(col) && is.null(dim(col)),
                           logical(1))
    if (!all(numeric_cols))
      abort(name, " must be a numeric matrix or a data frame of numeric columns; ",
            "column(s) ", paste(names(x)[!numeric_cols], collapse = ", "),
            " are not numeric")
    x <- as.matrix(x)
  }
  if (!is.matrix(x) || !is.numeric(x))
    abort(name, " must be a numeric matrix or a data frame of numeric columns, not ",
          if (is.matrix(x)) paste("a", typeof(x), "matrix") else paste("an object of class", class(x)[1]))
  if (ncol(x) == 0) abort(name, " must have at least one column")
  storage.mode(x) <- "double"
  if (is.null(colnames(x))) colnames(x) <- paste0("V", seq_len(ncol(x)))
  bad <- which(colnames(x) == "" | is.na(colnames(x)))
  colnames(x)[bad] <- paste0("V", bad)
  if (!all_finite(x)) {
    cols <- which(colSums(!is.finite(x)) > 0)
    abort(name, " must not contain NA, NaN or infinite values; found in column(s) ",
          column_labels(x, cols))
  }
  x
}

# The response as a plain double vector of length n, not constant.
check_y <- function(y, n, rows = TRUE) {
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
  if (constant_columns(matrix(y[rows], ncol = 1)))
    abort("y must not be constant", if (!isTRUE(rows)) " on the rows of positive weight",
          " (its standard deviation is zero)")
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
  given_names <- if (is.data.frame(newx) || is.matrix(newx)) colnames(newx)
  newx <- as_design(newx, "newx")
  if (ncol(newx) != p)
    abort("newx must have the ", p, " columns of the x the fit was made on, got ", ncol(newx))
  if (named && !is.null(given_names)) {
    if (!setequal(given_names, names) || anyDuplicated(given_names))
      abort("newx must have the columns of the x the fit was made on (",
            short_list(names), "), got ", short_list(given_names))
    newx <- newx[, names, drop = FALSE]
  }
  colnames(newx) <- names
  newx
}

# A short text for a rejected value.
describe <- function(value) {
  if (is.null(value)) return("NULL")
  if (!is.atomic(value)) return(paste("an object of class", class(value)[1]))
  if (length(value) != 1) return(paste0("a ", typeof(value), " vector of length ", length(value)))
  if (is.character(value)) return(paste0('"', value, '"'))
  format(value)
}

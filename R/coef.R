#' Coefficients of an ensemble fit
#'
#' Returns the coefficients of every model, with the intercept in the first
#' row, named \code{"(Intercept)"}, and one row per column of \code{x}. The
#' intercept of a model is \code{mean(y) - colMeans(x) \%*\% beta} on the data
#' the fit was made on; with \code{family = "binomial"} it is the fitted,
#' unpenalised intercept of the model's log-odds.
#'
#' @param object A fit from \code{\link{quorvex}} or \code{\link{cv.quorvex}}.
#' @param s Penalty values at which to return the coefficients, on the scale
#'   of the fit (see \code{\link{quorvex}}: glmnet's \code{lambda} divided by
#'   the standard deviation of \code{y}). For a \code{"quorvex"} fit, values
#'   of the penalty that runs along its grid (\code{object$lambdas}), or
#'   \code{NULL} for all grid values. For a \code{"cv.quorvex"} fit,
#'   \code{"lambda_opt"} or \code{"lambda.min"} (the penalties chosen by
#'   cross-validation), \code{"lambda.1se"} (the largest sparsity penalty
#'   within one standard error of the minimum of the cross-validation curve,
#'   at the chosen diversity penalty), or values
#'   of the sparsity penalty, taken at the chosen diversity penalty. A value
#'   between two grid values gives, with \code{exact = FALSE}, the
#'   coefficients interpolated linearly in the penalty between the two fits
#'   (as glmnet does); values outside the grid are refused. Two of glmnet's
#'   habits give another answer here, by design, and \code{print} shows
#'   both: a numeric \code{s} is on the package's scale, not glmnet's
#'   (\code{fit$lambda} holds the grid on glmnet's scale), so \code{s =
#'   0.1} is not glmnet's model at \code{lambda = 0.1}; and a
#'   \code{"cv.quorvex"} fit defaults to \code{"lambda_opt"}, the pair of
#'   penalties the cross-validation chose (\code{lambda.min} at the chosen
#'   diversity penalty), where \code{cv.glmnet} defaults to
#'   \code{"lambda.1se"}: the diversity penalty was chosen together with
#'   \code{lambda.min}.
#' @param ensemble \code{TRUE} for the coefficients of the averaged model,
#'   the mean over the models (its predictions are the ensemble average).
#' @param exact \code{TRUE} to refit the ensemble along its grid with the
#'   values of \code{s} added (from the largest value down, as the fit was
#'   made), instead of interpolating; needs \code{x} and \code{y}. Values
#'   outside the grid are then allowed.
#' @param x,y With \code{exact = TRUE}, the data the fit was made on.
#' @param ... Not used.
#' @return A sparse matrix (class \code{"dgCMatrix"} of the Matrix package,
#'   as glmnet's \code{coef} returns), with the intercept and variable names
#'   as row names. For one value of \code{s}: (p + 1) x G, one column per
#'   model; for several values, a list of such matrices, one per value,
#'   named as the values (\code{"s3"} for a grid value). With \code{ensemble
#'   = TRUE}: (p + 1) x length(s), one column per value, glmnet's shape.
#'   Constant columns of \code{x} have a zero coefficient. \code{as.matrix}
#'   makes a result dense; \code{\link[=as.array.quorvex]{as.array}} gives
#'   all the coefficients (without intercepts) as one dense array.
#' @examples
#' x <- as.matrix(mtcars[, -1]); y <- mtcars$mpg
#' path <- quorvex(x, y, lambda_diversity = 0.5, num_models = 3,
#'                 num_lambdas_sparsity = 10)
#' coef(path, s = path$lambdas[3])
#' coef(path, s = path$lambdas[3], ensemble = TRUE)
#' # between two grid values: interpolated, or refitted
#' s <- mean(path$lambdas[3:4])
#' coef(path, s = s, ensemble = TRUE)
#' coef(path, s = s, ensemble = TRUE, exact = TRUE, x = x, y = y)
#' @export
coef.quorvex <- function(object, s = NULL, ensemble = FALSE, exact = FALSE, x = NULL,
                         y = NULL, ...) {
  ensemble <- check_ensemble(ensemble)
  exact <- check_exact(exact)
  if (exact && !is.null(s)) return(coef(refit_at(object, s, x, y), s = s, ensemble = ensemble))
  coefs <- coefficient_array(object, s)
  if (ensemble) {
    averaged <- apply(coefs, c(1, 3), mean)
    dim(averaged) <- dim(coefs)[c(1, 3)]
    dimnames(averaged) <- dimnames(coefs)[c(1, 3)]
    return(sparse_matrix(averaged))
  }
  slices <- lapply(seq_len(dim(coefs)[3]), function(k)
    sparse_matrix(first_slice(coefs[, , k, drop = FALSE])))
  if (length(slices) == 1) return(slices[[1]])
  stats::setNames(slices, dimnames(coefs)[[3]])
}

# A dense matrix as a "dgCMatrix" with its names, whatever its shape (Matrix's
# coercions may give a symmetric or triangular class).
sparse_matrix <- function(m) {
  at <- which(m != 0, arr.ind = TRUE)
  Matrix::sparseMatrix(i = at[, 1], j = at[, 2], x = m[at], dims = dim(m),
                       dimnames = dimnames(m))
}

#' @rdname coef.quorvex
#' @export
coef.cv.quorvex <- function(object, s = "lambda_opt", ensemble = FALSE, exact = FALSE,
                            x = NULL, y = NULL, ...) {
  coef(object$fit, s = cv_penalty(object, s), ensemble = ensemble, exact = exact, x = x, y = y)
}

# The sparsity penalties meant by `s` for a cross-validated fit.
cv_penalty <- function(object, s) {
  named <- '"lambda_opt", "lambda.min", "lambda.1se" or values of the sparsity penalty'
  if (is.character(s)) {
    if (length(s) != 1 || !s %in% c("lambda_opt", "lambda.min", "lambda.1se"))
      abort("s must be ", named, ", got ", describe(s))
    if (s == "lambda.1se") return(object$lambda.1se)
    return(object$lambdas_sparsity[object$index_opt])
  }
  if (is.null(s)) abort("s must be ", named, ", got NULL")
  s
}

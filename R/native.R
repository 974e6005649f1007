# Thin wrappers around the registered routines. Arguments arrive checked and
# of the right kind: counts as doubles, which_lambda of the grid fit as an
# integer. spare_count is passed as 0; the native code does not read it.

native_main <- function(x, y, num_lambdas_sparsity, num_lambdas_diversity, alpha,
                        num_models, tolerance, max_iter, num_folds) {
  .Call(`_Quorvex_Main_Quorvex`, x, y, num_lambdas_sparsity, num_lambdas_diversity,
        alpha, num_models, tolerance, max_iter, num_folds, 0)
}

native_grid <- function(x, y, which_lambda, lambdas_grid, lambda_fixed, alpha,
                        num_models, tolerance, max_iter) {
  .Call(`_Quorvex_Quorvex_Grid`, x, y, as.integer(which_lambda), lambdas_grid,
        lambda_fixed, alpha, num_models, tolerance, max_iter)
}

# The intercepts are rebuilt from the training means, so the means stand in
# for the training data: a one-row matrix of column means and the mean of y.
native_prediction <- function(newx, x_means, y_mean, betas_grid) {
  .Call(`_Quorvex_Prediction_Grid`, newx, matrix(x_means, nrow = 1), y_mean, betas_grid)
}

# The complete fit with settings (a named list), fold ids (an n x R matrix,
# or a 0 x 0 one for contiguous folds) and an R function or NULL called with
# the number of grid points fitted so far.
native_fit_ensemble <- function(x, y, settings, fold_ids, progress) {
  .Call(`_Quorvex_Fit_Ensemble`, x, y, settings, fold_ids, progress)
}

# The prepared data in one pass over x (finite, double) and y: the kept
# columns and y scaled by their powers of two, with their means and
# standard deviations (see prepare_data).
native_prepare <- function(x, y) .Call(`_Quorvex_Prepare_Data`, x, y)

# The same for a sparse x (a "dgCMatrix"), with the weights (NULL or n
# values summing to n) and the centring of the data options.
native_prepare_sparse <- function(x, y, weights, intercept)
  .Call(`_Quorvex_Prepare_Sparse_Data`, x, y, weights, intercept)

native_sparsity_grid <- function(x, y, alpha, size, lambda_min_ratio, options = list()) {
  .Call(`_Quorvex_Sparsity_Grid`, x, y, alpha, size, lambda_min_ratio, options)
}

# The fit along one grid with settings and data options (a named list, as
# for the complete fit); along = 1 for the sparsity penalty. The coefficients
# come back sparse, as the complete fit's betas. `progress`: NULL or an R
# function called with the grid points fitted so far and their number.
native_fit_path <- function(x, y, settings, along, grid, fixed, progress = NULL) {
  .Call(`_Quorvex_Fit_Path`, x, y, settings, as.double(along), grid, fixed, progress)
}

# The native settings table (name, type, default, lower, upper, unit, doc):
# the one declaration of the complete fit's settings and their defaults,
# against which the user functions' defaults are checked.
setting_table <- function() {
  table <- .Call(`_Quorvex_Setting_Table`)
  defaults <- table$default
  table$default <- NULL
  table <- as.data.frame(table, stringsAsFactors = FALSE)
  table$default <- defaults
  table
}

# The paired comparison of curve b with curve a on the same folds (their
# L x F fold errors, each at its 1-based position), the tuned search's rule:
# c(gain, se, replaces), replaces = 1 when b beats a by the margin.
native_paired_choice <- function(fold_errors_a, at_a, fold_errors_b, at_b, num_splits, margin) {
  .Call(`_Quorvex_Paired_Choice`, fold_errors_a, as.double(at_a), fold_errors_b, as.double(at_b),
        as.double(num_splits), as.double(margin))
}

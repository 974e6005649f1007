# Two small fits of the search: `kept` (mtcars, 3 models) keeps a diversity
# penalty, `fell_back` (independent columns, 3 of them with effects) falls
# back to the lasso.
kept_and_fell_back <- function() {
  x <- as.matrix(mtcars[, -1])
  set.seed(2)
  kept <- cv.quorvex(x, mtcars$mpg, num_models = 3, num_folds = 4, num_lambdas_sparsity = 20,
                     num_lambdas_diversity = 10)
  set.seed(1)
  xb <- matrix(rnorm(60 * 10), 60)
  fell_back <- suppressWarnings(cv.quorvex(xb, drop(xb[, 1:3] %*% c(3, 2, 1)) + rnorm(60),
                                           num_models = 5, num_folds = 5,
                                           num_lambdas_sparsity = 30, num_lambdas_diversity = 10))
  list(kept = kept, fell_back = fell_back)
}

# Plots: which variables the usage map shows, glmnet's xvar and label, and
# no warnings on any device size.

test_that("the usage map shows the used variables, most shared first, then largest", {
  b <- cbind(c(0, 0.5, 0, -2, 0.1, 0), c(0, 0.4, 0, 0, -0.1, 0), c(0, 0, 0, 1, 0.3, 0))
  few <- Quorvex:::usage_rows(b)
  expect_identical(few, c(5L, 4L, 2L, 1L, 3L, 6L))      # all six when few, unused last
  many <- Quorvex:::usage_rows(b, few = 3)
  expect_identical(many, c(5L, 4L, 2L))                  # only the used ones
  expect_identical(Quorvex:::usage_rows(b, few = 3, room = 2), c(5L, 4L))
})

test_that("plots take glmnet's xvar and label without warnings and refuse other values", {
  set.seed(8)
  x <- matrix(rnorm(30 * 40), 30, 40)
  y <- drop(x[, 1:5] %*% c(3, -2, 2, 1, -1)) + rnorm(30)
  path <- quorvex(x, y, lambda_diversity = 0.1, num_models = 4, num_lambdas_sparsity = 8)
  grid <- quorvex(x, y, lambda_sparsity = 0.1, lambda_diversity = c(0, 0.1, 1), num_models = 3)
  set.seed(1)
  fit <- suppressWarnings(  # a choice at the floor of the short grid
    cv.quorvex(x[, 1:6], y, num_models = 3, num_lambdas_sparsity = 6,
               num_lambdas_diversity = 3, num_folds = 3))
  on.exit(grDevices::dev.off())
  for (size in list(c(3, 3), c(6.7, 6.7), c(14, 8))) {
    grDevices::pdf(NULL, width = size[1], height = size[2])
    for (xvar in c("lambda", "norm", "dev")) for (label in c(TRUE, FALSE)) {
      info <- paste(size[1], xvar, label)
      expect_silent(plot(path, xvar = xvar, label = label))
      expect_silent(plot(grid, s = 1, xvar = xvar, label = label))
      expect_silent(plot(fit, which = c("usage", "paths"), xvar = xvar, label = label))
    }
    grDevices::dev.off()
  }
  grDevices::pdf(NULL)
  cases <- list(
    list(quote(plot(path, xvar = "deviance")), '^xvar must be "lambda", "norm" or "dev", got "deviance"'),
    list(quote(plot(fit, xvar = 1)), '^xvar must be "lambda", "norm" or "dev", got 1'),
    list(quote(plot(fit, label = "yes")), '^label must be TRUE or FALSE, got "yes"'),
    list(quote(plot(path, s = c(0.1, 0.2))), "^s must be a single value of the sparsity penalty grid"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = case[[2]])
})

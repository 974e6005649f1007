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

test_that("a usage map with no variable in use is drawn empty, for a path and a chosen empty model", {
  set.seed(1)
  x <- matrix(rnorm(32 * 47), 32)
  path <- quorvex(x, rnorm(32), lambda_sparsity = 5, num_models = 3)
  set.seed(3)
  empty_choice <- suppressWarnings(cv.quorvex(x[, 1:30], rnorm(32), num_models = 4, num_folds = 4,
                                              lambda_sparsity = c(2, 4, 8)))
  expect_identical(unname(empty_choice$nzero[empty_choice$index_opt]), 0L)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_silent(plot(path))
  expect_silent(plot(empty_choice, which = "usage"))
  expect_silent(plot(empty_choice, which = c("cv", "diversity", "usage", "paths")))
})

test_that("usage_rows shows every variable in use, or a number of them, and says how tall a device shows all", {
  set.seed(4)
  x <- matrix(rnorm(60 * 120), 60)
  path <- quorvex(x, drop(x[, 1:30] %*% rnorm(30)) + rnorm(60), lambda_sparsity = 0.01,
                  lambda_diversity = 0.3, num_models = 4)
  in_use <- sum(rowSums(as.array(path)[, , 1] != 0) > 0)
  expect_gt(in_use, 60)
  on.exit(grDevices::dev.off())
  grDevices::pdf(NULL, width = 7, height = 5)
  expect_silent(plot(path, which = "usage"))
  expect_message(plot(path, which = "usage", usage_rows = "all"),
                 paste0("^the usage map's ", in_use, " rows are thinner than a quarter line; a device about [0-9]+ inches tall"))
  expect_silent(plot(path, which = "usage", usage_rows = 10))
  grDevices::pdf(NULL, width = 7, height = 30)
  expect_silent(plot(path, which = "usage", usage_rows = "all"))
  for (bad in list("some", 0, 2.5, c(3, 4), NA))
    expect_error(plot(path, usage_rows = bad),
                 '^usage_rows must be NULL, "all" or a whole number of at least 1, got ')
})

test_that("the pictures name a collapsed fit, the curve compared and the refused proposal", {
  # Columns of standardised coefficients: alike, nearly alike, different, empty.
  b <- cbind(c(1, 0, -0.5), c(1, 0, -0.5))
  expect_identical(Quorvex:::collapse_note(b, 1), "the 2 models are identical: the fit is a lasso")
  expect_identical(Quorvex:::collapse_note(b + c(1e-6, 0, 0) %o% c(0, 1), 0.5),
                   "the 2 models are nearly identical: the fit is an elastic net")
  expect_null(Quorvex:::collapse_note(cbind(c(1, 0, 0), c(0, 1, 0)), 1))
  expect_null(Quorvex:::collapse_note(matrix(0, 3, 2), 1))
  # One fit that keeps a diversity penalty, one that falls back to the lasso.
  fits <- kept_and_fell_back()
  kept <- fits$kept
  fell_back <- fits$fell_back
  expect_gt(kept$lambda_diversity_opt, 0)
  expect_identical(fell_back$lambda_diversity_opt, 0)
  lasso <- Quorvex:::compared_curve(kept)
  expect_identical(unique(lasso$lambda_diversity), 0)
  expect_equal(lasso$lambda_sparsity, kept$lambdas_sparsity)
  refused <- Quorvex:::compared_curve(fell_back)
  expect_gt(refused$lambda_diversity[1], 0)
  expect_identical(Quorvex:::refused_proposals(fell_back), refused$lambda_diversity[1])
  expect_length(Quorvex:::refused_proposals(kept), 0)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (fit in list(kept, fell_back)) for (lasso in list(NULL, TRUE, FALSE))
    expect_silent(plot(fit, which = c("cv", "diversity"), lasso = lasso))
  expect_error(plot(kept, lasso = "yes"), "^lasso must be TRUE or FALSE")
})

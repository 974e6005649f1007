# tidy, glance and augment (the generics package's, which broom re-exports),
# summary, and fitted and residuals of a fit that keeps no data.

tidy_fixture <- function(n = 40, p = 7, seed = 21) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p, dimnames = list(paste0("r", seq_len(n)), paste0("v", seq_len(p))))
  list(x = x, y = drop(x[, 1:4] %*% c(2, -2, 1, 1)) + 5 + rnorm(n))
}

tidy_cv <- function(d) {
  set.seed(6)
  suppressWarnings(cv.quorvex(d$x, d$y, num_models = 3, num_lambdas_sparsity = 12,
                              num_lambdas_diversity = 5, num_folds = 4))
}

test_that("tidy has one row per model, term and penalty, which rebuild coef's coefficients", {
  d <- tidy_fixture()
  path <- quorvex(d$x, d$y, lambda_diversity = 0.4, num_models = 3, num_lambdas_sparsity = 5)
  s_between <- mean(path$lambdas[2:3])
  cases <- list(list(s = NULL, steps = 5, sparsity = path$lambdas),
                list(s = c(path$lambdas[4], s_between), steps = 2,
                     sparsity = c(path$lambdas[4], s_between)))
  for (case in cases) {
    coefs <- coef_array(path, s = case$s)
    for (zeros in c(FALSE, TRUE)) {
      info <- paste(length(case$s), zeros)
      rows <- generics::tidy(path, s = case$s, return_zeros = zeros)
      expect_identical(nrow(rows), if (zeros) length(coefs) else sum(coefs != 0), info = info)
      rebuilt <- array(0, dim(coefs), dimnames(coefs))
      rebuilt[cbind(match(rows$term, rownames(coefs)), rows$model, rows$step)] <- rows$estimate
      expect_identical(rebuilt, coefs, info = info)
      expect_equal(rows$lambda_sparsity, case$sparsity[rows$step], info = info)
      expect_equal(rows$lambda_diversity, rep(0.4, nrow(rows)), info = info)
      expect_equal(rows$lambda, rows$lambda_sparsity * path$y_sd, info = info)
    }
  }
  # Along a diversity grid the diversity penalty varies.
  grid <- quorvex(d$x, d$y, lambda_sparsity = 0.05, lambda_diversity = c(0, 1, 4), num_models = 2)
  rows <- generics::tidy(grid)
  expect_equal(rows$lambda_diversity, c(0, 1, 4)[rows$step])
})

test_that("tidy, glance and augment of a cross-validated fit follow its choice", {
  d <- tidy_fixture()
  fit <- tidy_cv(d)
  expect_identical(generics::tidy(fit, s = "lambda.1se"), generics::tidy(fit$fit, s = fit$lambda.1se))
  chosen <- generics::tidy(fit, s = "lambda.min")
  expect_identical(sort(unique(chosen$term[chosen$term != "(Intercept)"])),
                   sort(names(predict(fit, type = "nonzero"))))
  one <- generics::glance(fit)
  expect_identical(nrow(one), 1L)
  expect_equal(unlist(one[c("lambda.min", "lambda.1se", "lambda_diversity", "cv_error",
                            "cv_error_se", "variables_used")]),
               c(lambda.min = fit$lambdas_sparsity[fit$index_opt], lambda.1se = fit$lambda.1se,
                 lambda_diversity = fit$lambda_diversity_opt, cv_error = min(fit$cvm),
                 cv_error_se = fit$cvsd[which.min(fit$cvm)],
                 variables_used = length(predict(fit, type = "nonzero"))))
  # The training rows' residuals add up to the deviance the fit recorded.
  rows <- generics::augment(fit, newx = d$x, y = d$y)
  expect_identical(names(rows), c(".rownames", ".fitted", ".y", ".resid"))
  expect_identical(rows$.rownames, rownames(d$x))
  expect_equal(sum(rows$.resid^2), unname(deviance(fit)[fit$index_opt]), tolerance = 1e-10)
  expect_equal(generics::augment(fit, newx = d$x[1:3, ], s = "lambda.1se")$.fitted,
               unname(predict(fit, d$x[1:3, ], s = "lambda.1se")))
  path_rows <- generics::augment(fit$fit, newx = unname(d$x))
  expect_identical(names(path_rows), ".fitted")
  expect_equal(path_rows$.fitted, unname(predict(fit$fit, d$x, s = min(fit$lambdas_sparsity))))
  glance_path <- generics::glance(fit$fit)
  expect_equal(glance_path$nulldev, fit$fit$nulldev)
  expect_identical(glance_path$grid_size, length(fit$lambdas_sparsity))
})

test_that("augment, fitted and residuals say what they need", {
  d <- tidy_fixture()
  fit <- tidy_cv(d)
  cases <- list(
    list(function() generics::augment(fit), "^newx must be given: a fit keeps no data"),
    list(function() generics::augment(fit$fit), "^newx must be given"),
    list(function() generics::augment(fit, newx = d$x, y = d$y[-1]),
         "^y must be a numeric vector with one value per row of newx \\(40\\)"),
    list(function() generics::augment(fit, newx = d$x, s = c("lambda.min", "lambda.1se")),
         "^s must be a single penalty for augment"),
    list(function() fitted(fit), "^object keeps no data, so it has no fitted values: predict\\(object, newx = x\\)"),
    list(function() fitted(fit$fit), "^object keeps no data, so it has no fitted values"),
    list(function() residuals(fit), "^object keeps no data, so it has no residuals: .*augment\\(object, newx = x, y = y\\)"),
    list(function() resid(fit$fit), "^object keeps no data, so it has no residuals"))
  for (case in cases) expect_error(case[[1]](), case[[2]])
})

test_that("summary prints the fit, the choice and the size of every model", {
  d <- tidy_fixture()
  fit <- tidy_cv(d)
  summarised <- summary(fit)
  out <- capture.output(print(summarised))
  expect_identical(out[seq_along(capture.output(print(fit)))], capture.output(print(fit)))
  expect_true(any(grepl("^The choice$", out)))
  expect_true(any(grepl("against the lasso: ", out)))
  coefs <- coef_array(fit)
  used <- coefs[-1, ] != 0
  expect_identical(summarised$models$variables, unname(colSums(used)))
  expect_identical(summarised$models$own, unname(colSums(used & rowSums(used) == 1)))
  expect_equal(summarised$models$intercept, unname(coefs[1, ]))
  scaled <- coefs[-1, ] * fit$fit$x_sds / fit$fit$y_sd
  expect_equal(summarised$models$l1_norm, unname(colSums(abs(scaled))))
  path <- quorvex(d$x, d$y, lambda_diversity = 1, num_models = 2, num_lambdas_sparsity = 4)
  counts <- summary(path)$models
  expect_identical(unname(as.matrix(counts[, c("model_1", "model_2")])),
                   unname(t(apply(as.array(path) != 0, c(2, 3), sum))))
  expect_output(print(summary(path)), "Variables of every model at every grid point")
})

test_that("broom's generics reach the methods", {
  skip_if_not_installed("broom")
  d <- tidy_fixture()
  fit <- tidy_cv(d)
  expect_identical(broom::tidy(fit), generics::tidy(fit))
  expect_identical(broom::glance(fit), generics::glance(fit))
})

test_that("summary says whether the diverse curve was kept or the fit fell back to the lasso", {
  x <- as.matrix(mtcars[, -1])
  fits <- kept_and_fell_back()
  kept <- fits$kept
  fell_back <- fits$fell_back
  given <- cv.quorvex(x, mtcars$mpg, num_models = 3, num_folds = 4, num_lambdas_sparsity = 20,
                      lambda_diversity = 0.5)
  cases <- list(list(kept, "against the lasso: +the diverse curve kept; the lasso's error less the best diverse curve's: [0-9.]+ \\([0-9.]+ standard errors\\), margin 0$"),
                list(fell_back, "against the lasso: +fell back to the lasso; the lasso's error less the best diverse curve's: -?[0-9.e-]+"),
                list(given, "against the lasso: +no diverse curve was searched$"))
  for (case in cases) {
    line <- grep("against the lasso", capture.output(print(summary(case[[1]]))), value = TRUE)
    expect_match(line, case[[2]])
  }
  expect_gt(kept$lambda_diversity_opt, 0)
  expect_identical(fell_back$lambda_diversity_opt, 0)
})

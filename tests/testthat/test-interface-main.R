main_fit <- function(x, y, S = 8, D = 4, alpha = 1, models = 2, tolerance = 1e-6,
                     max_iter = 1000, K = 3) {
  .Call("_Quorvex_Main_Quorvex", x, y, S, D, alpha, models, tolerance, max_iter, K, 1)
}

result_names <- c("betas", "index_opt", "lambda_sparsity_opt", "lambda_diversity_opt",
                  "lambdas_sparsity", "lambdas_diversity", "cv_mse_opt")
failure_text <- "Failure to find lambda_diversity that kills all interactions"

# Fewer rows than columns and an almost pure ridge penalty: the coefficients
# stay so small that no diversity penalty up to 64 G separates the models.
shared_data <- function() {
  set.seed(3)
  x <- matrix(rnorm(10 * 12), 10, 12)
  list(x = x, y = drop(x[, 1:3] %*% c(1, -1, 0.5)) + rnorm(10))
}
shared_fit <- function() {
  d <- shared_data()
  main_fit(d$x, d$y, S = 5, D = 3, alpha = 1e-6, K = 5)
}

test_that("the complete fit on Boston and mtcars is consistent with its parts", {
  sets <- list(boston = list(x = as.matrix(MASS::Boston[, -14]), y = MASS::Boston$medv),
               mtcars = list(x = as.matrix(mtcars[, -1]), y = mtcars$mpg))
  for (name in names(sets)) {
    x <- sets[[name]]$x; y <- sets[[name]]$y
    n <- nrow(x); p <- ncol(x)
    fit <- main_fit(x, y)
    expect_named(fit, result_names)
    expect_identical(dim(fit$betas), c(p, 2L, 8L))
    expect_identical(dim(fit$lambdas_sparsity), c(8L, 1L))
    expect_identical(dim(fit$lambdas_diversity), c(5L, 1L))
    for (key in c("index_opt", "lambda_sparsity_opt", "lambda_diversity_opt", "cv_mse_opt"))
      expect_true(is.double(fit[[key]]) && length(fit[[key]]) == 1 && is.null(dim(fit[[key]])),
                  label = paste(name, key))

    # Ascending log-spaced grid from 1e-4 (n > p) of the largest useful penalty.
    x_std <- sweep(sweep(x, 2, colMeans(x)), 2, apply(x, 2, function(v) sqrt(mean((v - mean(v))^2))), "/")
    y_std <- (y - mean(y)) / sqrt(mean((y - mean(y))^2))
    top <- max(abs(crossprod(x_std, y_std))) / n
    expect_equal(fit$lambdas_sparsity[, 1],
                 exp(seq(log(1e-4 * top), log(top), length.out = 8)), tolerance = 1e-12)

    idx <- fit$index_opt
    expect_identical(fit$lambdas_sparsity[idx, 1], fit$lambda_sparsity_opt)
    expect_identical(fit$lambdas_diversity[1, 1], 0)
    expect_true(fit$lambda_diversity_opt %in% fit$lambdas_diversity[, 1])

    refit <- .Call("_Quorvex_Quorvex_Grid", x, y, 1L, fit$lambdas_sparsity,
                   fit$lambda_diversity_opt, 1, 2, 1e-6, 1000)
    expect_identical(fit$betas[, , idx], refit[, , idx])
    expect_identical(fit$betas, refit)

    # The best error is the cross-validated error of the chosen pair.
    cv_sparsity <- .Call("_Quorvex_CV_Quorvex", x, y, 1, fit$lambdas_sparsity,
                         fit$lambda_diversity_opt, 1, 2, 3, 1e-6, 1000, 1)
    cv_diversity <- .Call("_Quorvex_CV_Quorvex", x, y, 2, fit$lambdas_diversity,
                          fit$lambda_sparsity_opt, 1, 2, 3, 1e-6, 1000, 1)
    from_sparsity <- cv_sparsity[idx] == fit$cv_mse_opt && which.min(cv_sparsity) == idx
    from_diversity <- min(cv_diversity) == fit$cv_mse_opt &&
      fit$lambdas_diversity[which.min(cv_diversity)] == fit$lambda_diversity_opt
    expect_true(from_sparsity || from_diversity, label = name)
    expect_lt(fit$cv_mse_opt, mean((y - mean(y))^2))
  }
})

test_that("zero or one sparsity value gives one slice at index 1", {
  x <- as.matrix(mtcars[, c("wt", "hp", "qsec", "drat")]); y <- mtcars$mpg
  full <- main_fit(x, y, S = 3)
  for (S in c(0, 1)) {
    fit <- main_fit(x, y, S = S)
    expect_identical(dim(fit$betas), c(4L, 2L, 1L))
    expect_identical(dim(fit$lambdas_sparsity), c(1L, 1L))
    expect_equal(fit$lambdas_sparsity[1, 1], full$lambdas_sparsity[3, 1], tolerance = 1e-12)
    expect_identical(fit$index_opt, 1)
  }
})

test_that("a failed diversity search is an R warning and the fit still returns", {
  expect_identical(tryCatch(shared_fit(), warning = function(w) conditionMessage(w)),
                   failure_text)

  seen <- character()
  fit <- withCallingHandlers(shared_fit(), warning = function(w) {
    seen <<- c(seen, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  expect_gte(length(seen), 1)
  expect_true(all(seen == failure_text))
  expect_named(fit, result_names)
  # The grid of the last attempt: D values up to 64 G, no leading 0.
  expect_identical(dim(fit$lambdas_diversity), c(3L, 1L))
  expect_equal(fit$lambdas_diversity[, 1], exp(seq(log(1e-2 * 128), log(128), length.out = 3)),
               tolerance = 1e-12)
  expect_identical(dim(fit$betas), c(12L, 2L, 5L))

  expect_warning(plain <- shared_fit(), failure_text, fixed = TRUE)
  expect_identical(plain, fit)
})

test_that("warnings turned into errors stop the fit without harm", {
  old <- options(warn = 2)
  on.exit(options(old), add = TRUE)
  expect_error(shared_fit(), failure_text, fixed = TRUE)
  expect_error(shared_fit(), failure_text, fixed = TRUE)
  options(old)
  fit <- suppressWarnings(shared_fit())
  expect_named(fit, result_names)
})

# The habits glmnet users bring: the penalty scale, predict types, deviance,
# nobs and penalties between grid values, against glmnet and by hand.

habit_fixture <- function(n = 40, p = 6, seed = 17) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p))))
  x[, 3] <- x[, 3] + 0.5 * x[, 1]
  list(x = x, y = drop(x %*% c(2, 0, -1, 0, 0.5, 0)) * 3 + 10 + rnorm(n, sd = 2))
}

sd_n <- function(v) sqrt(mean((v - mean(v))^2))

test_that("our penalty is glmnet's lambda divided by the 1/n standard deviation of y", {
  skip_if_not_installed("glmnet")
  d <- habit_fixture()
  ours <- c(0.02, 0.08, 0.3)
  path <- quorvex(d$x, d$y, lambda_sparsity = ours, num_models = 1, alpha = 0.7,
                  tolerance = 1e-16, max_iter = 1e6)
  # glmnet on the raw response, with lambda = ours * sd(y).
  oracle <- glmnet::glmnet(d$x, d$y, alpha = 0.7, lambda = rev(ours) * sd_n(d$y),
                           thresh = 1e-16, maxit = 1e7)
  expect_equal(unname(coef_array(path)[, 1, ]), unname(as.matrix(coef(oracle))[, 3:1]),
               tolerance = 1e-6)
  expect_equal(unname(deviance(path)), rev(deviance(oracle)), tolerance = 1e-6)
  expect_equal(path$dev_ratio, rev(oracle$dev.ratio), tolerance = 1e-6)
})

test_that("a penalty between grid values interpolates linearly in the penalty, as glmnet does", {
  skip_if_not_installed("glmnet")
  d <- habit_fixture()
  grid <- c(0.01, 0.05, 0.2)
  path <- quorvex(d$x, d$y, lambda_sparsity = grid, num_models = 1, tolerance = 1e-16,
                  max_iter = 1e6)
  oracle <- glmnet::glmnet(d$x, d$y, lambda = rev(grid) * sd_n(d$y), thresh = 1e-16,
                           maxit = 1e7)
  s <- c(0.03, 0.15, 0.05)
  ours <- coef_array(path, s = s)
  expect_identical(dimnames(ours)[[3]], c("s=0.03", "s=0.15", "s2"))
  expect_equal(unname(ours[, 1, ]),
               unname(as.matrix(coef(oracle, s = s * sd_n(d$y)))), tolerance = 1e-6)
  # By hand, for an ensemble along a diversity grid with 0 at its start.
  g <- quorvex(d$x, d$y, lambda_sparsity = 0.05, lambda_diversity = c(0, 0.5, 2),
               num_models = 3)
  w <- 0.3
  expect_equal(coef_array(g, s = 0.5 * w), (1 - w) * coef_array(g, s = 0) + w * coef_array(g, s = 0.5),
               tolerance = 1e-12)
  newx <- habit_fixture(n = 4, seed = 2)$x
  expect_equal(predict(g, newx, s = 1.25, type = "models"),
               0.5 * predict(g, newx, s = 0.5, type = "models") +
                 0.5 * predict(g, newx, s = 2, type = "models"), tolerance = 1e-12)
})

test_that("exact = TRUE refits at the penalty instead of interpolating", {
  d <- habit_fixture()
  path <- quorvex(d$x, d$y, lambda_sparsity = c(0.01, 0.2), lambda_diversity = 0.3,
                  num_models = 2, tolerance = 1e-14, max_iter = 1e6)
  s <- 0.05
  direct <- quorvex(d$x, d$y, lambda_sparsity = s, lambda_diversity = 0.3, num_models = 2,
                    tolerance = 1e-14, max_iter = 1e6)
  refitted <- coef_array(path, s = s, exact = TRUE, x = d$x, y = d$y)
  expect_equal(refitted, coef_array(direct), tolerance = 1e-6, ignore_attr = TRUE)
  expect_gt(max(abs(refitted - coef_array(path, s = s))), 1e-3)
  # Outside the grid as well, and through predict and a cross-validated fit.
  expect_equal(predict(path, d$x, s = 2, exact = TRUE, x = d$x, y = d$y),
               rep(mean(d$y), 40), tolerance = 1e-12, ignore_attr = TRUE)
  set.seed(4)
  fit <- cv.quorvex(d$x, d$y, num_models = 2, num_lambdas_sparsity = 6,
                    num_lambdas_diversity = 3, num_folds = 4)
  at <- fit$lambdas_sparsity[fit$index_opt]
  expect_equal(coef_array(fit, s = at, exact = TRUE, x = d$x, y = d$y), coef_array(fit), tolerance = 1e-5)
})

test_that("predict gives coefficients and the variables in use without newx", {
  d <- habit_fixture()
  path <- quorvex(d$x, d$y, lambda_diversity = 1, num_models = 3, num_lambdas_sparsity = 8)
  s <- path$lambdas[c(2, 6)]
  expect_identical(predict(path, type = "coefficients", s = s), coef(path, s = s))
  nonzero <- predict(path, type = "nonzero", s = s)
  expect_length(nonzero, 2)
  for (k in 1:2) {
    used <- which(rowSums(coef_array(path, s = s[k])[-1, ] != 0) > 0)
    expect_identical(nonzero[[k]], used)
  }
  expect_identical(predict(path, type = "nonzero", s = s[1]), nonzero[[1]])
  set.seed(2)
  fit <- cv.quorvex(d$x, d$y, num_models = 2, num_lambdas_sparsity = 6,
                    num_lambdas_diversity = 3, num_folds = 4)
  expect_identical(predict(fit, type = "coefficients"), coef(fit))
  expect_identical(predict(fit, type = "nonzero"),
                   which(rowSums(coef_array(fit)[-1, ] != 0) > 0))
})

test_that("deviance is the residual sum of squares of the ensemble along the grid; nobs the rows", {
  d <- habit_fixture()
  path <- quorvex(d$x, d$y, lambda_diversity = 0.5, num_models = 3, num_lambdas_sparsity = 7)
  expect_equal(unname(deviance(path)), unname(colSums((d$y - predict(path, d$x))^2)),
               tolerance = 1e-10)
  expect_equal(path$nulldev, sum((d$y - mean(d$y))^2), tolerance = 1e-12)
  expect_equal(path$dev_ratio, 1 - deviance(path) / path$nulldev, tolerance = 1e-12,
               ignore_attr = TRUE)
  expect_identical(nobs(path), 40L)
  set.seed(2)
  fit <- cv.quorvex(d$x, d$y, num_models = 2, num_lambdas_sparsity = 6,
                    num_lambdas_diversity = 3, num_folds = 4)
  expect_identical(deviance(fit), deviance(fit$fit))
  expect_equal(unname(deviance(fit)[fit$index_opt]),
               sum((d$y - predict(fit, d$x))^2), tolerance = 1e-10)
  expect_identical(nobs(fit), 40L)
})

test_that("a saved fit works on first use in a new R session", {
  # Only library(Quorvex) in the new session: the paths' sparse matrices
  # need Matrix's methods without the user loading Matrix.
  set.seed(6)
  x <- matrix(rnorm(40 * 12), 40); y <- drop(x[, 1:3] %*% c(2, -1, 1)) + rnorm(40)
  fit <- suppressWarnings(cv.quorvex(x, y, num_models = 3, num_lambdas_sparsity = 10,
                                     num_lambdas_diversity = 4, num_folds = 4))
  saved <- tempfile(fileext = ".rds")
  saveRDS(list(fit = fit, x = x), saved)
  expected <- list(predict(fit, x[1:4, ]), coef(fit), coef(fit$fit, s = 0.1))
  script <- tempfile(fileext = ".R")
  out <- tempfile(fileext = ".rds")
  writeLines(c(
    sprintf(".libPaths(%s)", paste(deparse(.libPaths()), collapse = "")),
    "library(Quorvex)",
    sprintf("s <- readRDS(%s)", deparse(saved)),
    "pdf(NULL)",
    "got <- list(predict(s$fit, s$x[1:4, ]), coef(s$fit), coef(s$fit$fit, s = 0.1))",
    "capture.output(print(s$fit), print(s$fit$fit))",
    "plot(s$fit); plot(s$fit, which = 'usage'); plot(s$fit$fit)",
    sprintf("saveRDS(got, %s)", deparse(out))), script)
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script),
                    stdout = FALSE, stderr = FALSE)
  expect_identical(status, 0L)
  expect_identical(readRDS(out), expected)
})

test_that("glmnet's names for what a least-squares fit does are taken as ours", {
  d <- habit_fixture()
  ids <- rep(1:4, length.out = nrow(d$x))
  cv <- function(...) suppressWarnings(cv.quorvex(d$x, d$y, num_models = 2, foldid = ids,
                                                  num_lambdas_sparsity = 8,
                                                  num_lambdas_diversity = 3, ...))
  strip <- function(fit) {
    if (!is.null(fit$fit)) fit$fit$call <- NULL  # the path inside a cross-validated fit
    fit[setdiff(names(fit), c("call", "trace"))]
  }
  plain <- cv()
  for (same in list(list(family = "gaussian"), list(type.measure = "deviance"),
                    list(type.measure = "default")))
    expect_identical(strip(do.call(cv, same)), strip(plain), label = names(same))
  expect_identical(predict(plain, d$x[1:3, ], type = "link"), predict(plain, d$x[1:3, ]))
  expect_identical(strip(quorvex(d$x, d$y, num_models = 2, family = "gaussian")),
                   strip(quorvex(d$x, d$y, num_models = 2)))
})

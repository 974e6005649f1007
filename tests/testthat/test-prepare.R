# What the fitting functions do to the data before the native routines see
# them: scaling by powers of two, constant columns, sizes, odd responses.

prep_fixture <- function(n = 30, p = 4, seed = 5) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("v", seq_len(p))))
  list(x = x, y = drop(x %*% c(1.5, -1, 0, 0.5)) + 3 + rnorm(n))
}

path_fit <- function(x, y, num_models = 2, ...) {
  quorvex(x, y, lambda_diversity = 0.1, num_models = num_models, num_lambdas_sparsity = 6, ...)
}

test_that("data from 1e-150 to 1e150 give the fit of the design itself, up to the scale", {
  d <- prep_fixture()
  base <- path_fit(d$x, d$y)
  base_coefs <- coef_array(base)
  newx <- prep_fixture(n = 5, seed = 6)$x
  base_pred <- predict(base, newx)
  scales <- expand.grid(sx = c(1e-150, 1e-50, 1, 1e150), sy = c(1e-150, 1, 1e150))
  for (i in seq_len(nrow(scales))) {
    sx <- scales$sx[i]; sy <- scales$sy[i]
    info <- sprintf("x * %g, y * %g", sx, sy)
    fit <- path_fit(d$x * sx, d$y * sy)
    expect_equal(fit$lambdas, base$lambdas, tolerance = 1e-12, info = info)
    coefs <- coef_array(fit)
    expect_equal(coefs[-1, , ] * sx / sy, base_coefs[-1, , ], tolerance = 1e-10, info = info)
    expect_equal(coefs[1, , ] / sy, base_coefs[1, , ], tolerance = 1e-10, info = info)
    expect_equal(predict(fit, newx * sx) / sy, base_pred, tolerance = 1e-10, info = info)
    expect_equal(fit$dev_ratio, base$dev_ratio, tolerance = 1e-10, info = info)
    expect_true(all(is.finite(c(as.array(fit),
                                unlist(fit[c("x_means", "x_sds", "y_mean", "y_sd")])))),
                info = info)
  }
  # Powers of two move nothing: the coefficients are those of the design, scaled exactly.
  fit <- path_fit(d$x * 2^-400, d$y * 2^300)
  expect_identical(as.array(fit), as.array(base) * 2^700)
  expect_identical(fit$lambdas, base$lambdas)
})

test_that("the complete fit is scale-free too; where a number overflows it stops and says why", {
  d <- prep_fixture()
  run <- function(x, y) cv.quorvex(x, y, num_models = 2, num_lambdas_sparsity = 6,
                                   num_lambdas_diversity = 3, num_folds = 3, permute = FALSE)
  base <- run(d$x, d$y)
  for (s in c(1e-150, 1e150)) {
    scaled <- run(d$x * s, d$y * s)
    expect_identical(scaled$index_opt, base$index_opt)
    expect_equal(scaled$lambda_diversity_opt, base$lambda_diversity_opt, tolerance = 1e-12)
    expect_equal(scaled$cv_mse_opt / s^2, base$cv_mse_opt, tolerance = 1e-10)
    expect_equal(coef_array(scaled)[-1, ], coef_array(base)[-1, ], tolerance = 1e-10)
    expect_equal(coef_array(scaled)[1, ] / s, coef_array(base)[1, ], tolerance = 1e-10)
  }
  # The squared errors of y near 1e160 exceed the double range: the
  # cross-validation cannot report its error, the grid fit cannot report its
  # deviance, and both say so; the coefficients themselves are fine.
  expect_error(run(d$x, d$y * 1e160),
               "^the cross-validated mean squared error exceeds the double range")
  fit <- path_fit(d$x * 1e160, d$y * 1e160)
  expect_equal(coef_array(fit)[-1, , ], coef_array(path_fit(d$x, d$y))[-1, , ], tolerance = 1e-10)
  expect_error(deviance(fit), "^the deviance exceeds the double range")
  expect_output(print(fit), "6 sparsity penalties")
})

test_that("constant columns get a zero coefficient in every model, announced by a message", {
  d <- prep_fixture()
  with_constants <- cbind(d$x[, 1:2], k = 2, d$x[, 3, drop = FALSE], z = 0, d$x[, 4, drop = FALSE])
  variable <- c("v1", "v2", "v3", "v4")
  newx <- prep_fixture(n = 5, seed = 6)$x
  newx_constants <- cbind(newx[, 1:2], k = 1e6, newx[, 3, drop = FALSE], z = -7,
                          newx[, 4, drop = FALSE])
  fitters <- list(
    path = function(x) path_fit(x, d$y),
    cv = function(x) cv.quorvex(x, d$y, num_models = 2, num_lambdas_sparsity = 5,
                                num_lambdas_diversity = 3, num_folds = 3, permute = FALSE))
  for (name in names(fitters)) {
    plain <- fitters[[name]](d$x)
    expect_message(fit <- fitters[[name]](with_constants),
                   "^Constant column\\(s\\) of x get a zero coefficient in every model: k, z",
                   info = name)
    at <- if (name == "path") fit$lambdas[3] else "lambda_opt"
    coefs <- coef_array(fit, s = at)
    expect_identical(rownames(coefs), c("(Intercept)", colnames(with_constants)), info = name)
    expect_true(all(coefs[c("k", "z"), ] == 0), info = name)
    expect_identical(coefs[c("(Intercept)", variable), ], coef_array(plain, s = at), info = name)
    # The value of a constant column in new data does not matter.
    expect_equal(predict(fit, newx_constants), predict(plain, newx), tolerance = 1e-14,
                 info = name)
    expect_identical(deviance(fit), deviance(plain), info = name)
  }
  # Without column names the message names them as the coefficients do.
  expect_message(fit <- path_fit(unname(with_constants), d$y),
                 "in every model: V3, V5\n")
  expect_true(all(coef_array(fit, s = fit$lambdas[3])[c("V3", "V5"), ] == 0))
})

test_that("a column constant on the training rows of a fold is left out of that fold's fit", {
  d <- prep_fixture()
  # w is constant (0) on the training rows of fold 1 only.
  lone <- cbind(d$x, w = c(1, rep(0, 29)))
  ids <- rep(1:3, each = 10)
  fit <- cv.quorvex(lone, d$y, num_models = 2, num_lambdas_sparsity = 6,
                    num_lambdas_diversity = 3, foldid = ids)
  first <- fit$search[[1]]
  # The folds by hand: each fold's grid fit by quorvex(), which drops the
  # column that is constant there, and the mean squared error of the
  # held-out ensemble predictions.
  held_out <- matrix(0, 30, nrow(first))
  for (k in 1:3) {
    train <- ids != k
    path <- suppressMessages(quorvex(lone[train, ], d$y[train], lambda_sparsity = first$lambda_sparsity,
                                     lambda_diversity = 0, num_models = 2))
    held_out[!train, ] <- predict(path, lone[!train, ])
  }
  expect_equal(first$cvm, colMeans((d$y - held_out)^2), tolerance = 1e-10)
  expect_true(all(is.finite(as.array(fit$fit))))
})

test_that("a response with two distinct values is fitted by least squares, with a warning", {
  d <- prep_fixture()
  binary <- as.numeric(d$y > 3)
  expect_warning(path_fit(d$x, binary),
                 "^y has two distinct values \\(0 and 1\\); the fit is least squares")
  expect_warning(cv.quorvex(d$x, binary * 2 - 1, num_models = 2, num_lambdas_sparsity = 4,
                            num_lambdas_diversity = 2, num_folds = 3),
                 "two distinct values \\(-1 and 1\\)")
  expect_silent(path_fit(d$x, round(d$y)))
})

test_that("sizes the native code cannot hold are refused before any allocation, naming the argument", {
  d <- prep_fixture()
  cases <- list(
    list(quote(path_fit(d$x, d$y, num_models = 1e9)),
         "^num_models = 1000000000 \\(with num_lambdas_sparsity = 6\\) asks for 2.4e\\+10 coefficients \\(4 variables x 1000000000 models x 6 grid values\\), more than the 2147483647 elements"),
    list(quote(quorvex(d$x, d$y, lambda_sparsity = 0.1, lambda_diversity = 1:3, num_models = 3e8)),
         "^num_models = 300000000 \\(with length\\(lambda_diversity\\) = 3\\) asks for 3.6e\\+09 coefficients"),
    list(quote(quorvex(d$x, d$y, lambda_sparsity = 0.1, num_models = 1e8)),
         "^num_models = 100000000 \\(with length\\(lambda_sparsity\\) = 1\\) asks for 3e\\+09 residuals \\(30 rows x 100000000 models\\)"),
    list(quote(cv.quorvex(d$x, d$y, num_models = 1e8, num_lambdas_sparsity = 3,
                          num_lambdas_diversity = 10)),
         "^num_models = 100000000 \\(with num_lambdas_diversity = 10\\) asks for 4.4e\\+09 coefficients"),
    list(quote(path_fit(d$x, d$y, num_models = 5e7)),
         "^num_models = 50000000 \\(with num_lambdas_sparsity = 6\\) needs about .* GiB .*more than options\\(quorvex.max_memory\\) allows \\(8 GiB\\)"))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = case[[2]])
  old <- options(quorvex.max_memory = 1000)
  on.exit(options(old))
  expect_error(path_fit(d$x, d$y), "more than options\\(quorvex.max_memory\\) allows")
})

test_that("the native preparation computes what the R formulas compute, bit for bit", {
  # The preparation written with R's own operations: the oracle.
  by_formulas <- function(x, y) {
    lo <- apply(x, 2, min); hi <- apply(x, 2, max)
    constant <- hi - lo <= 64 * .Machine$double.eps * pmax(abs(lo), abs(hi))
    kept <- x[, !constant, drop = FALSE]
    ex <- apply(kept, 2, Quorvex:::scale_exponent)
    for (j in seq_len(ncol(kept))) kept[, j] <- Quorvex:::times_power_of_two(kept[, j], -ex[j])
    ey <- Quorvex:::scale_exponent(y)
    ys <- Quorvex:::times_power_of_two(y, -ey)
    means <- colMeans(kept)
    list(keep = !constant, x = kept, x_exponents = unname(ex), y = ys, y_exponent = ey,
         constant_means = unname(colMeans(x[, constant, drop = FALSE])),
         x_means = unname(means),
         x_sds = unname(vapply(seq_len(ncol(kept)),
                               function(j) sqrt(sum((kept[, j] - means[j])^2) / nrow(x)), 1)),
         y_mean = mean(ys), y_sd = sqrt(sum((ys - mean(ys))^2) / length(ys)))
  }
  set.seed(9)
  n <- 23
  x <- cbind(rnorm(n), rnorm(n) * 2^600, rnorm(n) * 2^-700, rnorm(n) * 1e-310,
             7.25, -3, 1 + c(0, rep(2^-48, n - 1)), 1 + c(0, rep(2^-40, n - 1)),
             rnorm(n) + 1e6, c(rep(0, n - 1), 2^-1074))
  cases <- list(list(x = x, y = rnorm(n) * 1e200), list(x = x[, c(1, 5)], y = rnorm(n) * 2^-900),
                list(x = x[, -(5:6), drop = FALSE], y = rep(c(1, 2), length.out = n)))
  for (case in cases) {
    native <- Quorvex:::native_prepare(case$x, case$y)
    oracle <- by_formulas(case$x, case$y)
    for (name in names(oracle))
      expect_identical(unname(native[[name]]), unname(oracle[[name]]), label = name)
  }
})

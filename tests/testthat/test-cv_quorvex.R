# The cross-validation a user can judge: curves, lambda.1se, the search,
# repeated splits, fold ids, threads, progress and interrupts.

cv_fixture <- function(n = 60, p = 30, seed = 5) {
  set.seed(seed)
  common <- matrix(rnorm(n * 3), n, 3)
  x <- sqrt(0.5) * matrix(rnorm(n * p), n, p) + sqrt(0.5) * common[, rep(1:3, length.out = p)]
  colnames(x) <- paste0("v", seq_len(p))
  y <- drop(x[, c(1, 2, 4, 8)] %*% c(2, -1.5, 1, 1)) + 3 + rnorm(n)
  list(x = x, y = y)
}

quiet_cv <- function(...) suppressWarnings(cv.quorvex(...))  # edge-of-grid notes

test_that("the search records every cross-validation, and the choices follow from the chosen curve", {
  d <- cv_fixture()
  set.seed(2)
  fit <- quiet_cv(d$x, d$y, num_models = 4, num_lambdas_sparsity = 25,
                  num_lambdas_diversity = 8, num_folds = 5)
  along <- vapply(fit$search, attr, character(1), "along")
  pass <- vapply(fit$search, attr, numeric(1), "pass")
  chosen <- vapply(fit$search, attr, logical(1), "chosen")
  expect_identical(along[1], "sparsity")
  expect_true(all(fit$search[[1]]$lambda_diversity == 0))
  expect_true(all(diff(pass) >= 0))
  # One curve along the sparsity grid is the choice's: its minimum is the
  # reported error, at the chosen pair, and it is the curve of the result.
  expect_identical(sum(chosen), 1L)
  curve <- fit$search[[which(chosen)]]
  expect_identical(attr(curve, "along"), "sparsity")
  expect_identical(fit$cv_mse_opt, min(curve$cvm))
  expect_identical(fit$cv_mse_opt, fit$cvm[fit$index_opt])
  expect_identical(fit$index_opt, which.min(curve$cvm))
  expect_identical(fit$lambda_sparsity_opt, fit$lambdas_sparsity[fit$index_opt])
  expect_true(all(curve$lambda_diversity == fit$lambda_diversity_opt))
  expect_identical(fit$cvm, curve$cvm)
  expect_identical(fit$cvsd, curve$cvsd)
  expect_equal(curve$lambda_sparsity, fit$lambdas_sparsity)
  expect_identical(fit$lambda.min, fit$lambda_sparsity_opt)
  expect_true(fit$lambda.1se >= fit$lambda.min)
  expect_true(fit$lambda.1se %in% fit$lambdas_sparsity)
})

# The cross-validated error of a sparsity grid at a diversity penalty from
# quorvex() fits without each fold: the ensemble's predictions of the fold.
refit_cv_error <- function(x, y, grid, diversity, ids, num_models) {
  errors <- 0
  for (k in unique(ids)) {
    out <- ids == k
    path <- quorvex(x[!out, ], y[!out], lambda_sparsity = grid, lambda_diversity = diversity,
                    num_models = num_models)
    errors <- errors + colSums((y[out] - predict(path, x[out, , drop = FALSE]))^2)
  }
  unname(errors) / length(y)
}

test_that("every reported error is that of the returned model's path, where the paths disagree (yarn)", {
  skip_if_not_installed("pls")
  data(yarn, package = "pls", envir = environment())
  x <- unclass(yarn$NIR)
  y <- yarn$density
  set.seed(1)
  fit <- quiet_cv(x, y)
  # (Along the diversity grid the same pair scores differently here: the
  # fits depend on the path that reaches them.)
  expect_identical(fit$cv_mse_opt, fit$cvm[fit$index_opt])
  curve <- fit$search[[which(vapply(fit$search, attr, TRUE, "chosen"))]]
  expect_identical(fit$cv_mse_opt, min(curve$cvm))
  expect_output(print(fit), format(fit$cv_mse_opt, digits = 4), fixed = TRUE)
  # The returned model is quorvex() along the grid at the chosen diversity,
  # and its fold refits score the reported curve.
  path <- quorvex(x, y, lambda_sparsity = fit$lambdas_sparsity,
                  lambda_diversity = fit$lambda_diversity_opt)
  expect_equal(unname(coef(fit)), unname(coef(path, s = fit$lambda_sparsity_opt)),
               tolerance = 1e-10)
  expect_equal(fit$cvm, refit_cv_error(x, y, fit$lambdas_sparsity, fit$lambda_diversity_opt,
                                       fit$foldid[, 1], 10), tolerance = 1e-8)
  # Re-scoring the chosen pair on the same folds gives the same number.
  again <- quiet_cv(x, y, lambda_sparsity = fit$lambdas_sparsity,
                    lambda_diversity = fit$lambda_diversity_opt, foldid = fit$foldid)
  expect_identical(again$cv_mse_opt, fit$cv_mse_opt)
})

test_that("a given sparsity grid and diversity penalty are cross-validated without a search", {
  d <- cv_fixture(n = 40, p = 30, seed = 3)
  ids <- rep(1:4, 10)
  grid <- c(0.2, 0.01, 0.05, 0.05)
  fit <- quiet_cv(d$x, d$y, num_models = 3, lambda_sparsity = grid, lambda_diversity = 0.1,
                  foldid = ids)
  expect_length(fit$search, 1)
  expect_identical(fit$lambdas_sparsity, c(0.01, 0.05, 0.2))
  expect_identical(fit$lambda_diversity_opt, 0.1)
  expect_identical(fit$lambdas_diversity, 0.1)
  expect_equal(fit$cvm, refit_cv_error(d$x, d$y, c(0.01, 0.05, 0.2), 0.1, ids, 3),
               tolerance = 1e-8)
  expect_identical(fit$lambda_sparsity_opt, fit$lambdas_sparsity[which.min(fit$cvm)])
  # A grid alone: the diversity penalty is searched on it, the grid kept.
  searched <- quiet_cv(d$x, d$y, num_models = 3, lambda_sparsity = grid, foldid = ids)
  expect_identical(searched$lambdas_sparsity, c(0.01, 0.05, 0.2))
  expect_identical(searched$floor_extensions, 0L)
  expect_true(length(searched$search) > 1)
  bad <- list(
    list(list(lambda_diversity = c(0, 1)), "lambda_diversity must be a single value"),
    list(list(lambda_diversity = -1), "lambda_diversity must be a non-empty numeric vector"),
    list(list(lambda_sparsity = c(0.1, NA)), "lambda_sparsity must be a non-empty numeric vector"),
    list(list(diversity_rule = "max"), "diversity_rule must be one of"),
    list(list(diversity_margin = -1), "diversity_margin must be a single finite number >= 0"))
  for (case in bad)
    expect_error(do.call(cv.quorvex, c(list(d$x, d$y, num_models = 3, foldid = ids), case[[1]])),
                 case[[2]], info = case[[2]])
})

test_that("without the gain its margin asks on paired fold errors, the fit falls back to the lasso", {
  # Independent columns, two of them active: nothing for diversity to do.
  set.seed(9)
  x <- matrix(rnorm(40 * 60), 40, 60)
  y <- x[, 1] + x[, 2] + rnorm(40)
  run <- function(margin) quiet_cv(x, y, num_models = 4, num_lambdas_sparsity = 20,
                                   num_lambdas_diversity = 6, foldid = rep(1:5, 8),
                                   diversity_rule = "min", diversity_margin = margin)
  paired <- run(1)
  loose <- run(0)
  # The smallest error of a diverse curve is smaller, but within one
  # standard error of the paired fold differences.
  expect_gt(loose$lambda_diversity_opt, 0)
  expect_gt(paired$diversity_gain[["gain"]], 0)
  expect_lt(paired$diversity_gain[["gain"]], paired$diversity_gain[["se"]])
  expect_identical(paired$lambda_diversity_opt, 0)
  expect_true(paired$collapsed)
  expect_identical(paired$cvm, paired$search[[1]]$cvm)
  expect_equal(paired$cv_mse_opt - loose$cv_mse_opt, paired$diversity_gain[["gain"]],
               tolerance = 1e-10)
  # The default rule tries a diverse curve that loses to the lasso here.
  default <- quiet_cv(x, y, num_models = 4, num_lambdas_sparsity = 20,
                      num_lambdas_diversity = 6, foldid = rep(1:5, 8))
  tried <- vapply(default$search, function(s)
    attr(s, "along") == "sparsity" && s$lambda_diversity[1] > 0, logical(1))
  expect_true(any(tried))
  expect_lt(default$diversity_gain[["gain"]], 0)
  expect_identical(default$lambda_diversity_opt, 0)
  expect_identical(default$cvm, default$search[[1]]$cvm)
  # The gain is on the scale of the measure: for absolute errors of a y in
  # thousands, the difference of the two curves' minima (one split).
  mae <- quiet_cv(x, 1000 * y, num_models = 4, num_lambdas_sparsity = 20,
                  num_lambdas_diversity = 6, foldid = rep(1:5, 8), diversity_rule = "min",
                  type.measure = "mae")
  diverse <- Filter(function(s) attr(s, "along") == "sparsity" && s$lambda_diversity[1] > 0,
                    mae$search)
  expect_equal(mae$diversity_gain[["gain"]], min(mae$search[[1]]$cvm) - min(diverse[[1]]$cvm),
               tolerance = 1e-10)
})

# Little noise: the best penalty lies below the default floor of p > n, and
# the lasso path goes on gaining there for a while, or (with less) stops.
floor_fixture <- function(noise) {
  set.seed(2)
  x <- matrix(rnorm(30 * 40), 30)
  list(x = x, y = drop(x[, c(1, 2, 4, 8)] %*% c(2, -1.5, 1, 1)) + noise * rnorm(30))
}

test_that("a choice on the floor of the default grid extends it downward as far as the path goes, a given floor stays", {
  d <- floor_fixture(0.3)
  run <- function(...) cv.quorvex(d$x, d$y, num_models = 3, num_lambdas_sparsity = 20,
                                  num_lambdas_diversity = 4, foldid = rep(1:5, 6), ...)
  expect_silent(fit <- run())
  expect_gte(fit$floor_extensions, 1L)
  expect_gt(length(fit$lambdas_sparsity), 20)
  expect_lte(length(fit$lambdas_sparsity), 20 + 10 * fit$floor_extensions)
  steps <- diff(log(fit$lambdas_sparsity))
  expect_equal(steps, rep(steps[1], length(steps)), tolerance = 1e-10)
  expect_equal(fit$lambda_min_ratio, min(fit$lambdas_sparsity) / max(fit$lambdas_sparsity))
  expect_lt(fit$lambda_min_ratio, 1e-2)
  expect_identical(fit$search[[1]]$lambda_sparsity, tail(fit$lambdas_sparsity, 20))
  expect_identical(which.min(fit$search[[1]]$cvm), 1L)
  expect_warning(given <- run(lambda_min_ratio = 1e-2), "is the smallest value of its grid")
  expect_identical(given$floor_extensions, 0L)
  expect_false(given$path_stopped)
  expect_length(given$lambdas_sparsity, 20)
})

# Blocks of five correlated columns, the first ten active with one sign:
# on these seeds a diverse curve's minimum is the floor of the default grid
# while the lasso's is not.
same_sign_fixture <- function(seed, n = 30, p = 40) {
  set.seed(seed)
  common <- matrix(rnorm(n * 8), n)
  x <- 0.6 * matrix(rnorm(n * p), n) + 0.8 * common[, (seq_len(p) - 1) %/% 5 + 1]
  list(x = x, y = drop(x[, 1:10] %*% rep(0.5, 10)) + 0.5 * rnorm(n))
}

test_that("a diverse curve on the floor extends its grid as the lasso's does, and the chosen curve's grid is the fit's", {
  # seed 2: extended, kept, the path stops below; 10: extended and kept,
  # its minimum above the new floor; 174: extended, then the lasso's curve
  # (on the shorter grid) wins by the margin of a standard error.
  for (case in list(list(seed = 2, margin = 0, kept = TRUE),
                    list(seed = 10, margin = 0, kept = TRUE),
                    list(seed = 174, margin = 1, kept = FALSE))) {
    d <- same_sign_fixture(case$seed)
    fit <- suppressWarnings(cv.quorvex(d$x, d$y, num_models = 4, num_lambdas_sparsity = 20,
                                       num_lambdas_diversity = 6, num_folds = 5,
                                       diversity_rule = "min", diversity_margin = case$margin,
                                       num_threads = 1))
    label <- paste("seed", case$seed)
    sparsity <- Filter(function(s) attr(s, "along") == "sparsity", fit$search)
    lasso <- sparsity[[1]]
    expect_false(which.min(lasso$cvm) == 1, label = label)
    # Every diverse curve with its minimum on an unstopped floor is followed
    # by one along the grid extended below it.
    diverse <- Filter(function(s) s$lambda_diversity[1] > 0, sparsity)
    floors <- vapply(diverse, function(s) which.min(s$cvm) == 1, TRUE)
    expect_true(any(floors), label = label)
    for (i in which(floors)) {
      if (i == length(diverse) && (fit$path_stopped || fit$floor_extensions == 2)) next
      expect_gt(nrow(diverse[[i + 1]]), nrow(diverse[[i]]), label = label)
      expect_identical(tail(diverse[[i + 1]]$lambda_sparsity, nrow(diverse[[i]])),
                       diverse[[i]]$lambda_sparsity, label = label)
    }
    expect_identical(fit$lambda_diversity_opt > 0, case$kept, label = label)
    # The fit, its curve and its refit are on the chosen curve's grid.
    chosen <- Filter(function(s) attr(s, "chosen"), fit$search)[[1]]
    expect_identical(chosen$lambda_sparsity, fit$lambdas_sparsity, label = label)
    expect_identical(fit$cvm, chosen$cvm, label = label)
    expect_identical(fit$fit$lambda_sparsity, fit$lambdas_sparsity, label = label)
    if (!case$kept) expect_identical(fit$lambdas_sparsity, lasso$lambda_sparsity, label = label)
    # The plot draws the curve the choice was weighed against on its own grid.
    compared <- Quorvex:::compared_curve(fit)
    expect_false(is.null(compared), label = label)
    expect_identical(compared$lambda_diversity[1] == 0, case$kept, label = label)
    grDevices::pdf(NULL)
    expect_silent(plot(fit))
    grDevices::dev.off()
    expect_equal(fit$lambda_min_ratio, min(fit$lambdas_sparsity) / max(fit$lambdas_sparsity))
    # No chosen curve ends on a floor that was never extended.
    if (identical(fit$edge, "smallest"))
      expect_true(fit$path_stopped || fit$floor_extensions > 0, label = label)
  }
})

test_that("the default sparsity grid ends where the lasso path stops, as glmnet's does", {
  skip_if_not_installed("glmnet")
  # The rule is glmnet's, on the same grid (its lambda is the package's
  # times the standard deviation of y), so the paths end at the same point
  # up to the convergence of the fits.
  cases <- list(noiseless = floor_fixture(0.01), wide = cv_fixture(n = 40, p = 100),
                tall = cv_fixture(n = 300, p = 10))
  for (name in names(cases)) {
    d <- cases[[name]]
    set.seed(1)
    expect_silent(fit <- cv.quorvex(d$x, d$y, num_models = 1, num_folds = 5))
    path <- glmnet::glmnet(d$x, d$y)
    expect_lte(abs(length(fit$lambdas_sparsity) - length(path$lambda)), 1)
    expect_identical(fit$path_stopped, length(fit$lambdas_sparsity) < 100, label = name)
    expect_equal(rev(fit$lambdas_sparsity) * sqrt(mean((d$y - mean(d$y))^2)),
                 path$lambda[seq_along(fit$lambdas_sparsity)], tolerance = 1e-10, label = name)
    expect_identical(nrow(fit$search[[1]]), length(fit$lambdas_sparsity), label = name)
  }
  # Ended there, a choice on its floor is not a reason to lower the floor.
  d <- cases$noiseless
  expect_silent(fit <- cv.quorvex(d$x, d$y, num_models = 3, num_lambdas_sparsity = 20,
                                  num_lambdas_diversity = 4, foldid = rep(1:5, 6)))
  expect_true(fit$path_stopped)
  expect_identical(fit$floor_extensions, 0L)
  expect_lt(length(fit$lambdas_sparsity), 20)
  if (identical(fit$edge, "smallest"))
    expect_match(paste(capture.output(print(fit)), collapse = " "), "lasso path stopped")
})

test_that("a chosen diverse curve that stopped past its minimum ends the fit there", {
  # Blocks of five correlated columns, ten active: the curve at the
  # candidate's diversity penalty rises clearly past its minimum before its
  # two smallest penalties, and it is kept.
  set.seed(11)
  common <- matrix(rnorm(60 * 12), 60)
  x <- 0.6 * matrix(rnorm(60 * 60), 60) + 0.8 * common[, (0:59) %/% 5 + 1]
  y <- drop(x[, 1:10] %*% rep(0.5, 10)) + 0.8 * rnorm(60) + 2
  set.seed(1)
  fit <- cv.quorvex(x, y, num_models = 4, num_folds = 5, num_lambdas_sparsity = 30,
                    num_lambdas_diversity = 6, diversity_margin = 0)
  expect_true(fit$curve_stopped)
  expect_gt(fit$lambda_diversity_opt, 0)
  L <- length(fit$lambdas_sparsity)
  lasso <- fit$search[[1]]$lambda_sparsity
  expect_lt(L, length(lasso))
  # The grid is the lasso's from its top down to where the curve stopped,
  # and every field along it has its length.
  expect_equal(fit$lambdas_sparsity, tail(lasso, L))
  for (field in c("cvm", "cvsd", "cvup", "cvlo", "nzero", "lambda"))
    expect_length(fit[[field]], L)
  expect_identical(dim(coef_array(fit, s = "lambda.min")), c(61L, 4L))
  expect_true(fit$lambda.1se >= fit$lambda.min)
  chosen <- fit$search[[length(fit$search)]]
  expect_true(attr(chosen, "chosen"))
  expect_identical(nrow(chosen), L)
  expect_match(paste(capture.output(print(fit)), collapse = " "),
               "the grid ends at lambda_sparsity = .*, where the chosen curve's error had risen clearly past its minimum")
})

test_that("models equal to a relative tolerance count as collapsed", {
  base <- cbind(c(1, -2, 0, 0.5), c(1, -2, 0, 0.5))
  cases <- list(list(base, TRUE),
                list(base + cbind(0, c(1e-6, 0, 0, 0)), TRUE),
                list(base + cbind(0, c(1e-2, 0, 0, 0)), FALSE),
                list(cbind(c(1, 0), c(0, 1)), FALSE),
                list(matrix(0, 3, 2), TRUE))
  for (case in cases)
    expect_identical(Quorvex:::models_alike(case[[1]]), case[[2]])
})

test_that("one model without diversity: the first curve is glmnet's cross-validation", {
  skip_if_not_installed("glmnet")
  d <- cv_fixture(n = 80, p = 40, seed = 9)
  ids <- rep(1:5, length.out = 80)
  fit <- quiet_cv(d$x, d$y, num_models = 1, num_lambdas_sparsity = 30,
                  num_lambdas_diversity = 3, foldid = ids, tolerance = 0, max_iter = 1e5)
  first <- fit$search[[1]]
  lambdas <- first$lambda_sparsity
  sd_n <- function(v) sqrt(mean((v - mean(v))^2))
  # Each fold standardises its own training response, so glmnet's penalty on
  # the training rows of a fold is ours times their standard deviation.
  fold_mse <- sapply(1:5, function(k) {
    train <- ids != k
    path <- glmnet::glmnet(d$x[train, ], d$y[train], lambda = rev(lambdas) * sd_n(d$y[train]),
                           thresh = 1e-16, maxit = 1e7)
    held_out <- predict(path, d$x[!train, ])[, length(lambdas):1]
    colMeans((d$y[!train] - held_out)^2)
  })
  sizes <- tabulate(ids)
  cvm <- drop(fold_mse %*% sizes) / sum(sizes)
  cvsd <- sqrt(drop(((fold_mse - cvm)^2) %*% sizes) / sum(sizes) / (5 - 1))
  # (glmnet itself stops about 1e-9 short of the optimality conditions.)
  expect_equal(first$cvm, cvm, tolerance = 1e-6, ignore_attr = TRUE)
  expect_equal(first$cvsd, cvsd, tolerance = 1e-5, ignore_attr = TRUE)
  # glmnet's rule for lambda.1se on that curve.
  expect_equal(Quorvex:::one_se_penalty(first, 0),
               max(lambdas[cvm <= min(cvm) + cvsd[which.min(cvm)]]))
})

test_that("one model searches no diversity penalty: it has none to act on", {
  # Its fit is the lasso curve's at any diversity penalty: one cross-validation
  # (and those of the floor extensions), the choice and refit at diversity 0.
  d <- cv_fixture(n = 80, p = 40, seed = 9)
  set.seed(4)
  fit <- quiet_cv(d$x, d$y, num_models = 1, num_lambdas_sparsity = 30)
  expect_identical(unname(fit$trace[["cv_calls"]]), 1 + fit$floor_extensions)
  along <- function(f) vapply(f$search, function(step) attr(step, "along"), "")
  expect_identical(unique(along(fit)), "sparsity")
  expect_identical(fit$lambda_diversity, 0)
  chosen <- Filter(function(step) attr(step, "chosen"), fit$search)[[1]]
  expect_identical(fit$cvm, chosen$cvm)
  # Two models do search.
  set.seed(4)
  two <- quiet_cv(d$x, d$y, num_models = 2, num_lambdas_sparsity = 30)
  expect_true("diversity" %in% along(two))
})

test_that("s = lambda.min, lambda_opt and lambda.1se name the chosen and the 1-se penalties", {
  d <- cv_fixture()
  set.seed(4)
  fit <- quiet_cv(d$x, d$y, num_models = 3, num_lambdas_sparsity = 20,
                  num_lambdas_diversity = 5, num_folds = 4)
  newx <- cv_fixture(n = 5, seed = 8)$x
  cases <- list(list("lambda.min", fit$lambda_sparsity_opt),
                list("lambda_opt", fit$lambda_sparsity_opt),
                list("lambda.1se", fit$lambda.1se))
  for (case in cases) {
    expect_identical(coef(fit, s = case[[1]]), coef(fit$fit, s = case[[2]]), info = case[[1]])
    expect_identical(predict(fit, newx, s = case[[1]]), predict(fit$fit, newx, s = case[[2]]),
                     info = case[[1]])
  }
})

test_that("repeated splits are reproducible, and their errors the mean of the single splits", {
  d <- cv_fixture()
  run <- function(...) quiet_cv(d$x, d$y, num_models = 3, num_lambdas_sparsity = 12,
                                num_lambdas_diversity = 4, num_folds = 4, ...)
  set.seed(11); three <- run(num_repeats = 3)
  set.seed(11); again <- run(num_repeats = 3)
  expect_identical(again, three)
  expect_identical(dim(three$foldid), c(60L, 3L))
  expect_false(identical(three$foldid[, 1], three$foldid[, 2]))
  # The same splits given as fold ids give the same fit.
  given <- run(foldid = three$foldid)
  expect_identical(given$search, three$search)
  expect_identical(as.array(given$fit), as.array(three$fit))
  # The first step of each single split, averaged.
  singles <- sapply(1:3, function(r) run(foldid = three$foldid[, r])$search[[1]]$cvm)
  expect_equal(three$search[[1]]$cvm, rowMeans(singles), tolerance = 1e-12)
  expect_identical(three$num_repeats, 3L)
})

test_that("the fit does not depend on the number of threads", {
  # More columns than rows (folds copy their rows, or share one copy of x
  # from 2^17 values of x on) and fewer (folds read the products of the
  # whole data); fewer threads than folds, and one more: the refit at a
  # diversity penalty then runs beside the folds (always kept for a given
  # pair).
  for (shape in list(c(50, 80), c(40, 3300), c(80, 20))) {
    d <- cv_fixture(n = shape[1], p = shape[2])
    ids <- rep(1:5, length.out = shape[1])
    for (given in list(list(), list(lambda_diversity = 0.2))) {
      fits <- lapply(c(1, 3, 6), function(k)
        do.call(quiet_cv, c(list(d$x, d$y, num_models = 4, num_lambdas_sparsity = 15,
                                 num_lambdas_diversity = 5, foldid = ids, num_threads = k),
                            given)))
      info <- paste(paste(shape, collapse = " x "), names(given))
      for (k in 2:3) {
        for (field in c("search", "cvm", "cvsd", "lambda_sparsity_opt", "lambda_diversity_opt",
                        "lambdas_diversity", "cv_mse_opt", "lambda.1se"))
          expect_identical(fits[[k]][[field]], fits[[1]][[field]], info = paste(info, field))
        expect_identical(as.array(fits[[k]]$fit), as.array(fits[[1]]$fit), info = info)
      }
      expect_identical(fits[[1]]$trace[["product_folds"]] > 0, shape[1] > shape[2], info = info)
      expect_identical(fits[[1]]$trace[["shared_row_folds"]] > 0,
                       shape[1] < shape[2] && prod(shape) >= 2^17, info = info)
    }
    expect_identical(fits[[1]]$num_threads, 1)
    expect_lte(fits[[3]]$num_threads, 6)
  }
})

test_that("folds read from the products of the whole data have the fold errors of copies", {
  d <- cv_fixture(n = 90, p = 15)
  w <- seq(0.5, 2, length.out = 90)
  fit <- function(products, ...)
    suppressWarnings(.Call("_Quorvex_Fit_Ensemble", d$x, d$y,
                           list(num_models = 3, num_lambdas_sparsity = 15,
                                num_lambdas_diversity = 5, num_threads = 2,
                                drop_constant_columns = 1, folds_from_products = products, ...),
                           matrix(rep(1:5, 18) * 1.0), NULL))
  cases <- list(list(), list(weights = w, penalty_factor = c(0, rep(1, 14)), alpha = 0.5),
                list(standardize = 0, intercept = 0))
  for (case in cases) {
    copies <- do.call(fit, c(list(0), case))
    products <- do.call(fit, c(list(1), case))
    info <- paste(names(case), collapse = ", ")
    expect_identical(copies$trace[["product_folds"]], 0, info = info)
    expect_identical(products$trace[["product_folds"]],
                     5 * products$trace[["cv_calls"]], info = info)
    expect_identical(length(products$steps), length(copies$steps), info = info)
    for (k in seq_along(copies$steps))
      expect_equal(products$steps[[k]]$fold_errors, copies$steps[[k]]$fold_errors,
                   tolerance = 1e-8, info = info)
    expect_identical(products$lambda_sparsity_opt, copies$lambda_sparsity_opt, info = info)
    expect_identical(products$lambda_diversity_opt, copies$lambda_diversity_opt, info = info)
  }
})

test_that("the thread count obeys the limits of the process", {
  old <- Sys.getenv(c("OMP_THREAD_LIMIT", "_R_CHECK_LIMIT_CORES_"), unset = NA)
  on.exit(for (name in names(old))
    if (is.na(old[[name]])) Sys.unsetenv(name) else do.call(Sys.setenv, as.list(old[name])))
  Sys.unsetenv("OMP_THREAD_LIMIT")
  expect_identical(Quorvex:::thread_count(NULL, 3), min(3, as.double(parallelly::availableCores())))
  expect_identical(Quorvex:::thread_count(8, 5), 5)
  Sys.setenv(OMP_THREAD_LIMIT = "2")
  expect_identical(Quorvex:::thread_count(NULL, 10), min(2, as.double(parallelly::availableCores())))
  expect_identical(Quorvex:::thread_count(6, 10), 2)
  Sys.unsetenv("OMP_THREAD_LIMIT")
  Sys.setenv("_R_CHECK_LIMIT_CORES_" = "TRUE")
  expect_lte(Quorvex:::thread_count(NULL, 10), 2)
})

test_that("the floor of the sparsity grid: 1e-2 without more rows than columns, 1e-4 with, or the one given", {
  cases <- list(
    list(n = 60, p = 30, ratio = NULL, floor = 1e-4),
    list(n = 20, p = 30, ratio = NULL, floor = 1e-2),
    list(n = 30, p = 30, ratio = NULL, floor = 1e-2),
    list(n = 20, p = 30, ratio = 0.05, floor = 0.05))
  for (case in cases) {
    d <- cv_fixture(case$n, case$p)
    fit <- quiet_cv(d$x, d$y, num_models = 2, num_lambdas_sparsity = 5,
                    num_lambdas_diversity = 2, num_folds = 3, permute = FALSE,
                    lambda_min_ratio = case$ratio)
    info <- paste(case$n, "x", case$p)
    expect_equal(fit$lambda_min_ratio, case$floor, info = info)
    expect_equal(min(fit$lambdas_sparsity) / max(fit$lambdas_sparsity), case$floor,
                 tolerance = 1e-12, info = info)
  }
})

test_that("an edge of the sparsity grid is reported; a collapsed ensemble is recorded", {
  d <- cv_fixture()
  # A floor far above the best penalty: the choice sits on it.
  expect_warning(fit <- cv.quorvex(d$x, d$y, num_models = 3, num_lambdas_sparsity = 6,
                                   num_lambdas_diversity = 3, num_folds = 4, permute = FALSE,
                                   lambda_min_ratio = 0.5),
                 "is the smallest value of its grid", class = "quorvex_edge_of_grid")
  expect_identical(fit$edge, "smallest")
  # Without a diversity penalty the models of the fit are all the same.
  chosen <- as.array(fit$fit)[, , fit$index_opt]
  expect_identical(fit$collapsed, fit$lambda_diversity_opt == 0 || all(chosen == chosen[, 1]))
  if (fit$lambda_diversity_opt == 0) expect_true(fit$collapsed)
})

test_that("a choice whose models are all empty is the null model: diversity 0, no gain, marked", {
  # Pure noise: every fold's best is (close to) the top of the grid, where
  # the whole data's models are empty but for coefficients of about 1e-15.
  # On these seeds a diverse curve scored its top below the lasso's.
  for (seed in c(1, 3, 5)) {
    set.seed(seed)
    x <- matrix(rnorm(30 * 20), 30)
    fit <- suppressWarnings(cv.quorvex(x, rnorm(30), num_models = 3, num_lambdas_sparsity = 20,
                                       num_lambdas_diversity = 5, num_folds = 5))
    label <- paste("seed", seed)
    expect_identical(fit$index_opt, length(fit$lambdas_sparsity), label = label)
    expect_true(fit$null_model, label = label)
    expect_true(fit$fit$null_model[fit$index_opt], label = label)
    expect_identical(fit$lambda_diversity_opt, 0, label = label)
    expect_false(fit$diversity_gain[1] > 0, label = label)
    expect_true(fit$collapsed, label = label)
    expect_match(paste(capture.output(print(fit)), collapse = "\n"),
                 "note: every model is empty: the fit is the null model \\(the mean of y\\)",
                 label = label)
  }
  # A fit with variables in use is not; a grid's null points are marked,
  # and a binomial fit's on the scale of probabilities.
  d <- cv_fixture()
  set.seed(1)
  fit <- cv.quorvex(d$x, d$y, num_models = 3, num_lambdas_sparsity = 20, num_lambdas_diversity = 5,
                    num_folds = 5)
  expect_false(fit$null_model)
  expect_false(grepl("null model", paste(capture.output(print(fit)), collapse = " ")))
  grid <- quorvex(d$x, d$y, num_models = 3, num_lambdas_sparsity = 10)
  expect_identical(grid$null_model, c(rep(FALSE, 9), TRUE))
  expect_output(print(grid), "note: the null model \\(every model empty\\) at grid value 10$")
  set.seed(2)
  xb <- matrix(rnorm(60 * 20), 60)
  binomial <- suppressWarnings(cv.quorvex(xb, rbinom(60, 1, 0.5), family = "binomial",
                                          num_models = 3, num_lambdas_sparsity = 20,
                                          num_lambdas_diversity = 5, num_folds = 5))
  expect_true(binomial$null_model)
  expect_identical(binomial$lambda_diversity_opt, 0)
  expect_output(print(binomial), "the null model \\(the mean probability\\)")
})

# Every progression condition of one call: its type and amount, and the
# total of the progressor it starts. `stop_after` updates, an error is
# raised from the handler (as an interrupt would leave the fit).
record_progress <- function(expr, stop_after = Inf) {
  seen <- data.frame(type = character(0), amount = numeric(0), steps = numeric(0))
  tryCatch(withCallingHandlers(expr, progression = function(condition) {
    seen[nrow(seen) + 1, ] <<- list(condition$type,
                                    if (is.null(condition$amount)) NA else condition$amount,
                                    if (is.null(condition$steps)) NA else condition$steps)
    if (identical(condition$type, "update") && sum(seen$type == "update") == stop_after)
      stop("stopped by the handler")
  }), error = function(e) NULL)
  seen
}

test_that("progress: one progressor from start to finish, growing to its total", {
  d <- cv_fixture(n = 60, p = 200)
  old <- options(progressr.enable = TRUE, quorvex.poll_interval = 0)  # poll every cycle
  on.exit(options(old))
  fit_with_progress <- function()
    quiet_cv(d$x, d$y, num_models = 5, num_lambdas_sparsity = 30, num_lambdas_diversity = 10,
             num_folds = 5, num_threads = 1)
  seen <- record_progress(fit_with_progress())
  n <- nrow(seen)
  expect_identical(seen$type[1], "initiate")
  expect_identical(seen$type[n], "finish")
  expect_true(all(seen$type[-c(1, n)] == "update"))
  updates <- seen$amount[seen$type == "update"]
  expect_gt(length(updates), 5)
  expect_true(all(updates > 0))
  expect_identical(sum(updates), seen$steps[1])
  # Stopped part way, the progressor is finished all the same.
  stopped <- record_progress(fit_with_progress(), stop_after = 3)
  expect_identical(stopped$type, c("initiate", rep("update", 3), "finish"))
  expect_lt(sum(stopped$amount[stopped$type == "update"]), stopped$steps[1])
  # Without handlers nothing is shown.
  expect_silent(fit_with_progress())
  options(quorvex.poll_interval = -1)
  expect_error(cv.quorvex(d$x, d$y, num_models = 2, num_folds = 3), "quorvex.poll_interval")
})

# The bar's reading (0 to 1) against the share of the fit's time spent, at
# `samples` evenly spaced moments of one call: the bar holds its last
# update between updates.
bar_against_time <- function(expr, samples = 200) {
  times <- numeric(0)
  shown <- numeric(0)
  total <- NA
  withCallingHandlers(expr, progression = function(condition) {
    now <- as.numeric(Sys.time())
    if (identical(condition$type, "initiate")) total <<- condition$steps
    if (identical(condition$type, "update") || length(times) == 0) {
      times <<- c(times, now)
      shown <<- c(shown, sum(shown[length(shown)], condition$amount, na.rm = TRUE))
    }
    if (identical(condition$type, "finish")) times <<- c(times, now)
  })
  end <- times[length(times)]
  at <- seq(times[1], end, length.out = samples)
  bar <- shown[findInterval(at, times[-length(times)])] / total
  data.frame(time = (at - times[1]) / (end - times[1]), bar = bar)
}

test_that("the bar tells the time on a fit whose diversity step costs most of it", {
  # (Under the sanitizers the instrumented code shifts the relative costs
  # of the steps the bar plans by; the test is of the package's own build.)
  skip_if(nzchar(Sys.getenv("ASAN_OPTIONS")), "timings of an instrumented build")
  # Blocks of correlated columns, ten models: a point of the lasso curve
  # solves one model, a point with a diversity penalty ten of them, coupled,
  # and the diversity-grid search runs on one thread: counted in grid
  # points, the bar read 40 % when a tenth of the time was spent.
  set.seed(3)
  n <- 100; p <- 2000
  shared <- matrix(rnorm(n * p / 25), n)[, rep(seq_len(p / 25), each = 25)]
  x <- sqrt(0.8) * shared + sqrt(0.2) * matrix(rnorm(n * p), n)
  y <- drop(x[, 1:20] %*% rnorm(20)) + rnorm(n)
  old <- options(progressr.enable = TRUE, quorvex.poll_interval = 0.02)
  on.exit(options(old))
  set.seed(1)
  reading <- bar_against_time(fit <- quiet_cv(x, y, num_models = 10, num_threads = 2))
  # The fixture is the case it stands for: a diversity step was made.
  expect_true(any(vapply(fit$search, attr, character(1), "along") == "diversity"))
  gap <- abs(reading$bar - reading$time)
  expect_lt(mean(gap), 0.125)
  expect_lt(max(gap), 0.25)
})

test_that("progress under global handlers: a bar to 100% and no warnings", {
  skip_on_os("windows")
  script <- tempfile(fileext = ".R")
  log <- tempfile()
  writeLines(c(
    sprintf(".libPaths(c(%s, .libPaths()))", deparse(.libPaths()[1])),
    "suppressMessages(library(Quorvex))",
    "options(progressr.enable = TRUE, quorvex.poll_interval = 0.01)",
    "progressr::handlers(global = TRUE)",
    "progressr::handlers(progressr::handler_txtprogressbar(style = 3, file = stdout()))",
    "set.seed(1); x <- matrix(rnorm(60 * 300), 60); y <- drop(x[, 1:5] %*% rep(1, 5)) + rnorm(60)",
    "fit <- withCallingHandlers(cv.quorvex(x, y, num_models = 5, num_threads = 2, num_folds = 5),",
    "  quorvex_edge_of_grid = function(w) invokeRestart('muffleWarning'))",
    "cat('\\ndone\\n')"), script)
  system2(file.path(R.home("bin"), "Rscript"), script, stdout = log, stderr = log)
  out <- readLines(log)
  expect_true(any(grepl("100%", out)), info = paste(out, collapse = "\n"))
  expect_true(any(grepl("^done", out)), info = paste(out, collapse = "\n"))
  expect_false(any(grepl("progression|[Ww]arning", out)), info = paste(out, collapse = "\n"))
})

test_that("an interrupt stops a long fit soon, and R goes on", {
  skip_on_os("windows")
  # Each takes several seconds; the interrupt comes after 1.5.
  long_fits <- c(
    cv.quorvex = "cv.quorvex(x, y, lambda_min_ratio = 1e-5, tolerance = 1e-14, num_threads = 2)",
    quorvex = "quorvex(x, y, lambda_diversity = 0.1, num_lambdas_sparsity = 300, tolerance = 1e-14)")
  for (fun in names(long_fits)) {
    script <- tempfile(fileext = ".R")
    log <- tempfile()
    pid_file <- tempfile()
    writeLines(c(
      sprintf(".libPaths(c(%s, .libPaths()))", deparse(.libPaths()[1])),
      "suppressMessages(library(Quorvex))",
      sprintf("writeLines(as.character(Sys.getpid()), %s)", deparse(pid_file)),
      "set.seed(1); x <- matrix(rnorm(100 * 3000), 100); y <- drop(x[, 1:10] %*% rep(1, 10)) + rnorm(100)",
      "start <- Sys.time()",
      sprintf("r <- tryCatch(%s, interrupt = function(e) 'interrupted')", long_fits[[fun]]),
      "cat(if (identical(r, 'interrupted')) 'interrupted' else 'finished',",
      "    as.numeric(difftime(Sys.time(), start, units = 'secs')), sum(1:10), '\\n')"), script)
    system2(file.path(R.home("bin"), "Rscript"), script, stdout = log, stderr = log, wait = FALSE)
    for (i in 1:100) if (file.exists(pid_file) && length(readLines(pid_file)) == 1) break else Sys.sleep(0.1)
    Sys.sleep(1.5)
    sent <- Sys.time()
    tools::pskill(as.integer(readLines(pid_file)), tools::SIGINT)
    outcome <- function() grep("^(interrupted|finished) ", readLines(log), value = TRUE)
    for (i in 1:100) if (length(outcome()) > 0) break else Sys.sleep(0.1)
    waited <- as.numeric(difftime(Sys.time(), sent, units = "secs"))
    words <- strsplit(c(outcome(), "")[1], " ")[[1]]
    expect_identical(words[1], "interrupted", label = fun)
    expect_identical(words[3], "55", label = fun)
    expect_lt(waited, 5, label = fun)
  }
})

test_that("quorvex reports its progress along the grid, from start to finish", {
  d <- cv_fixture(n = 60, p = 200)
  old <- options(progressr.enable = TRUE, quorvex.poll_interval = 0)  # poll every cycle
  on.exit(options(old))
  seen <- record_progress(quorvex(d$x, d$y, num_models = 3, lambda_diversity = 0.1,
                                  num_lambdas_sparsity = 40))
  n <- nrow(seen)
  expect_identical(seen$type[1], "initiate")
  expect_identical(seen$type[n], "finish")
  updates <- seen$amount[seen$type == "update"]
  # The bar moves while the path is fitted, not only at its end.
  expect_gt(length(updates), 5)
  expect_identical(sum(updates), 100)
})

test_that("a fold whose training rows leave every column constant predicts their mean, dense or sparse", {
  # Fold 1 trains on rows 3, 4 and 6, where both columns are 0.
  x <- cbind(c(1, 0, 0, 0, 0, 0), c(0, 1, 0, 0, 0, 0))
  y <- c(1.2, -0.3, 0.8, 0.1, 2.1, -0.5)
  foldid <- c(1, 1, 2, 2, 1, 2)
  dense <- quiet_cv(x, y, foldid = foldid, num_models = 2, num_lambdas_sparsity = 5,
                    num_lambdas_diversity = 3)
  sparse <- quiet_cv(Matrix::Matrix(x, sparse = TRUE), y, foldid = foldid, num_models = 2,
                     num_lambdas_sparsity = 5, num_lambdas_diversity = 3)
  expect_equal(dense$cvm, sparse$cvm, tolerance = 1e-10)
  expect_equal(dense$lambda_sparsity_opt, sparse$lambda_sparsity_opt)
  # Where every model is empty, each held-out row is predicted by the mean
  # of its fold's training y.
  empty <- quiet_cv(x, y, foldid = foldid, num_models = 2, lambda_sparsity = c(50, 100),
                    lambda_diversity = 0)
  by_mean <- mean(vapply(seq_along(y), function(i) (y[i] - mean(y[foldid != foldid[i]]))^2, 0))
  expect_equal(empty$cvm, rep(by_mean, 2), tolerance = 1e-12)
})

test_that("alpha as a vector: each candidate on the same folds, a later one kept only when it beats the best on the paired fold errors", {
  d <- cv_fixture(n = 50, p = 40)
  run <- function(alpha, ...) cv.quorvex(d$x, d$y, num_models = 3, alpha = alpha,
                                          num_lambdas_sparsity = 20, num_lambdas_diversity = 5,
                                          foldid = rep(1:5, 10), num_threads = 1, ...)
  alphas <- c(1, 0.75, 0.3)
  fit <- run(alphas)
  choice <- fit$alpha_choice
  expect_identical(choice$alpha, alphas)
  expect_identical(sum(choice$chosen), 1L)
  expect_identical(fit$alpha, alphas[choice$chosen])
  # Each candidate is the fit at that alpha alone, on the same folds.
  singles <- lapply(alphas, run)
  for (k in seq_along(alphas)) {
    expect_identical(fit$alpha_curves[[k]]$cvm, singles[[k]]$cvm)
    expect_identical(fit$alpha_curves[[k]]$lambda_sparsity, singles[[k]]$lambdas_sparsity)
    expect_identical(choice$cv_min[k], singles[[k]]$cv_mse_opt)
  }
  # With one split the paired gain sums the fold differences: the difference
  # of the two curves' minima. A candidate replaces the best before it just
  # when that gain is positive (margin 0).
  best <- 1
  for (k in 2:3) {
    expect_identical(choice$compared_with[k], alphas[best])
    expect_equal(choice$gain[k], choice$cv_min[best] - choice$cv_min[k], tolerance = 1e-12)
    expect_gte(choice$gain_se[k], 0)
    if (choice$gain[k] > 0) best <- k
  }
  expect_identical(which(choice$chosen), as.integer(best))
  chosen <- singles[[best]]
  for (name in c("cvm", "lambda_sparsity_opt", "lambda_diversity_opt", "lambdas_sparsity"))
    expect_identical(fit[[name]], chosen[[name]], label = name)
  expect_identical(coef(fit), coef(chosen))
  expect_identical(predict(fit, d$x[1:4, ]), predict(chosen, d$x[1:4, ]))
  # A margin no gain reaches keeps the first value.
  expect_identical(run(alphas, diversity_margin = 1e6)$alpha, 1)
  # A single alpha is the fit it always was, with nothing of a choice.
  expect_null(singles[[1]]$alpha_choice)
  expect_null(attr(singles[[1]], "chosen_fold_errors"))
  expect_identical(unclass(run(c(1)))[names(singles[[1]]) != "call"],
                   unclass(singles[[1]])[names(singles[[1]]) != "call"])
  # Print, plot and the refusals.
  out <- capture.output(print(fit))
  expect_true(any(grepl(paste0("^  alpha: +", format(fit$alpha), ", chosen on the same folds among"), out)))
  expect_true(any(grepl("alpha candidates", out)))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_silent(plot(fit))
  expect_error(run(c(1, 1)), "^alpha must hold distinct values")
  folds <- matrix(runif(8), 4)
  expect_error(Quorvex:::native_paired_choice(folds, 5, folds, 1, 1, 0), "at_a and at_b")
  expect_error(quorvex(d$x, d$y, alpha = c(1, 0.5)),
               "^alpha must be a single number in \\(0, 1\\] here.*cv.quorvex\\(alpha = c\\(...\\)\\)")
  # One progress bar over the candidates, to its end.
  old <- options(progressr.enable = TRUE, quorvex.poll_interval = 0)
  on.exit(options(old), add = TRUE)
  seen <- record_progress(run(alphas))
  expect_identical(sum(seen$type == "initiate"), 1L)
  expect_identical(sum(seen$amount[seen$type == "update"]), seen$steps[1])
})

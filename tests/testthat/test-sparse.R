# A sparse x (Matrix's dgCMatrix): the fits of the same matrix made dense, and
# glmnet's on the sparse matrix for one model without diversity.
#
# Tolerance: both fits run the same coordinate updates in the same order from
# the same starts; only the rounding of the inner products differs (sums over
# the non-zeros with the centring applied once, against sums over the
# standardised dense column), about 1e-15 relative per product. At a
# convergence tolerance of 1e-13 the iterates then agree to about 1e-10 of
# the largest coefficient; 1e-8 leaves room for paths whose conditioning
# amplifies that, and is far below any change a wrong centring, scale or
# weight would make (those move coefficients by 1e-3 or more).

sparse_data <- function(n = 70, p = 30, density = 0.2, seed = 5) {
  set.seed(seed)
  x <- matrix(rpois(n * p, 2) + 1, n) * (matrix(runif(n * p), n) < density)
  x[, 2] <- x[, 2] + x[, 1]  # correlated, so that the models compete
  x[4, ] <- 0                # a row without non-zeros
  colnames(x) <- paste0("w", seq_len(p))
  y <- drop(x[, 1:5] %*% c(1.5, -1, 0.8, 0, 0.6)) + rnorm(n) + 2
  list(x = x, xs = Matrix::Matrix(x, sparse = TRUE), y = y, w = sample(0:3, n, TRUE))
}

expect_same_fit <- function(sparse, dense, label) {
  a <- as.array(dense)
  expect_equal(as.array(sparse), a, tolerance = 1e-8 * max(abs(a)) / mean(abs(a[a != 0])),
               label = label)
  expect_equal(sparse$x_means, dense$x_means, tolerance = 1e-12, label = label)
  expect_equal(sparse$x_sds, dense$x_sds, tolerance = 1e-12, label = label)
  expect_equal(sparse$dev, dense$dev, tolerance = 1e-8, label = label)
  # The averaged model's intercepts, built from the sparse sum of the models
  # for a sparse x and from a dense one for a dense x.
  expect_equal(sparse$a0, dense$a0, tolerance = 1e-8, label = label)
}

option_cases <- function(d) list(
  plain = list(),
  weights = list(weights = d$w),
  `penalty.factor` = list(penalty.factor = c(0, 2, rep(1, ncol(d$x) - 2))),
  exclude = list(exclude = c("w3", "w7")),
  `no intercept` = list(intercept = FALSE),
  `no standardisation` = list(standardize = FALSE, weights = d$w),
  everything = list(intercept = FALSE, standardize = FALSE, weights = d$w, exclude = 2,
                    penalty.factor = c(0, rep(1, ncol(d$x) - 1))))

test_that("quorvex on a sparse x gives the fit of the dense matrix with every option", {
  d <- sparse_data()
  for (name in names(option_cases(d))) {
    case <- option_cases(d)[[name]]
    arguments <- c(list(num_models = 3, lambda_diversity = 0.5, num_lambdas_sparsity = 15,
                        tolerance = 1e-13, alpha = 0.8), case)
    dense <- do.call(quorvex, c(list(d$x, d$y), arguments))
    sparse <- do.call(quorvex, c(list(d$xs, d$y), arguments))
    expect_equal(sparse$lambdas, dense$lambdas, tolerance = 1e-12, label = name)
    expect_same_fit(sparse, dense, name)
    if (!is.null(case$exclude))
      expect_true(all(as.array(sparse)[case$exclude, , ] == 0), label = name)
  }
  # Along a diversity grid too.
  dense <- quorvex(d$x, d$y, lambda_sparsity = 0.05, lambda_diversity = c(0, 0.3, 3),
                   num_models = 4, tolerance = 1e-13)
  sparse <- quorvex(d$xs, d$y, lambda_sparsity = 0.05, lambda_diversity = c(0, 0.3, 3),
                    num_models = 4, tolerance = 1e-13)
  expect_same_fit(sparse, dense, "diversity grid")
})

test_that("cv.quorvex on a sparse x makes the choices of the dense fit on the same folds", {
  d <- sparse_data(n = 80, p = 40, seed = 29)
  foldid <- rep(1:5, length.out = nrow(d$x))
  # A diversity step ends where its curve has risen past its minimum: the
  # dense folds stop there, the sparse ones fit on and the step is cut at the
  # same point (on this seed in the plain case, after 7 of 11 points; at a
  # tolerance of 1e-12 or less the lasso's folds take so many cycles per
  # point that the step runs from its top down and does not stop).
  step_lengths <- function(fit)
    vapply(Filter(function(s) attr(s, "along") == "diversity", fit$search), nrow, 1L)
  cut <- FALSE
  for (name in c("plain", "weights", "everything")) {
    case <- option_cases(d)[[name]]
    arguments <- c(list(num_models = 4, foldid = foldid, num_lambdas_sparsity = 30,
                        num_lambdas_diversity = 10, tolerance = 1e-11), case)
    dense <- suppressWarnings(do.call(cv.quorvex, c(list(d$x, d$y), arguments)))
    sparse <- suppressWarnings(do.call(cv.quorvex, c(list(d$xs, d$y), arguments)))
    expect_identical(sparse$index_opt, dense$index_opt, label = name)
    expect_equal(sparse$lambda_diversity_opt, dense$lambda_diversity_opt, tolerance = 1e-9,
                 label = name)
    expect_equal(sparse$cvm, dense$cvm, tolerance = 1e-8, label = name)
    expect_equal(sparse$cvsd, dense$cvsd, tolerance = 1e-7, label = name)
    expect_equal(sparse$lambda.1se, dense$lambda.1se, tolerance = 1e-12, label = name)
    expect_equal(coef_array(sparse), coef_array(dense), tolerance = 1e-8, label = name)
    expect_same_fit(sparse$fit, dense$fit, name)
    expect_identical(step_lengths(sparse), step_lengths(dense), label = name)
    cut <- cut || any(step_lengths(dense) < 11)
  }
  expect_true(cut)
  # Threads share the one sparse x and give the bits of one thread.
  one <- cv.quorvex(d$xs, d$y, num_models = 3, foldid = foldid, num_lambdas_sparsity = 20,
                    num_lambdas_diversity = 5, num_threads = 1)
  many <- cv.quorvex(d$xs, d$y, num_models = 3, foldid = foldid, num_lambdas_sparsity = 20,
                     num_lambdas_diversity = 5, num_threads = 4)
  expect_identical(many$cvm, one$cvm)
  expect_identical(as.array(many$fit), as.array(one$fit))
})

test_that("predict with a sparse newx equals predict with the dense one", {
  d <- sparse_data()
  fit <- quorvex(d$x, d$y, num_models = 3, lambda_diversity = 0.4, num_lambdas_sparsity = 10,
                 exclude = 3)
  s <- fit$lambdas[c(2, 7)]
  for (type in c("response", "models")) {
    expect_equal(predict(fit, d$xs, s = s, type = type), predict(fit, d$x, s = s, type = type),
                 tolerance = 1e-13, label = type)
    expect_equal(predict(fit, d$xs[1:5, ], s = s[1], type = type),
                 predict(fit, d$x[1:5, ], s = s[1], type = type), tolerance = 1e-13, label = type)
  }
  # Columns matched by name, as for a dense newx.
  shuffled <- d$xs[, rev(seq_len(ncol(d$xs)))]
  expect_equal(predict(fit, shuffled, s = s), predict(fit, d$x, s = s), tolerance = 1e-13)
  cv <- cv.quorvex(d$xs, d$y, num_models = 2, num_folds = 4, num_lambdas_sparsity = 15,
                   num_lambdas_diversity = 5)
  expect_equal(predict(cv, d$xs[1:6, ]), predict(cv, d$x[1:6, ]), tolerance = 1e-13)
})

test_that("one model without diversity on a sparse x gives glmnet's fit on it", {
  skip_if_not_installed("glmnet")
  d <- sparse_data(n = 90, p = 50)
  lambdas <- c(0.01, 0.05, 0.2)
  sd_n <- function(y, w) {
    w <- w / sum(w)
    sqrt(sum(w * (y - sum(w * y))^2))
  }
  for (case in list(list(), list(weights = d$w, alpha = 0.6),
                    list(penalty.factor = c(0, rep(1, 49)), standardize = FALSE))) {
    alpha <- if (is.null(case$alpha)) 1 else case$alpha
    w <- if (is.null(case$weights)) rep(1, nrow(d$x)) else case$weights
    fit <- do.call(quorvex, c(list(d$xs, d$y, lambda_sparsity = lambdas, num_models = 1,
                                   tolerance = 1e-14, alpha = alpha), case[names(case) != "alpha"]))
    reference <- glmnet::glmnet(d$xs, d$y, weights = w, alpha = alpha,
                                lambda = rev(lambdas) * sd_n(d$y, w),
                                penalty.factor = if (is.null(case$penalty.factor)) rep(1, 50)
                                                 else case$penalty.factor,
                                standardize = !isFALSE(case$standardize), thresh = 1e-14)
    expected <- as.matrix(coef(reference))[, rev(seq_along(lambdas))]
    expect_equal(unname(coef_array(fit)[, 1, ]), unname(expected), tolerance = 1e-5,
                 label = paste(names(case), collapse = " + "))
  }
})

test_that("an empty column and rows of zeros are taken as in a dense x", {
  d <- sparse_data()
  x <- d$x
  x[, 6] <- 0
  x[10:12, ] <- 0
  xs <- Matrix::Matrix(x, sparse = TRUE)
  expect_message(sparse <- quorvex(xs, d$y, num_models = 2, num_lambdas_sparsity = 10,
                                   lambda_diversity = 0.2, tolerance = 1e-13),
                 "w6")
  dense <- suppressMessages(quorvex(x, d$y, num_models = 2, num_lambdas_sparsity = 10,
                                    lambda_diversity = 0.2, tolerance = 1e-13))
  expect_same_fit(sparse, dense, "empty column")
  expect_true(all(as.array(sparse)[6, , ] == 0))
  expect_identical(sparse$keep, dense$keep)
  # A column of one value on the rows of positive weight is constant too.
  w <- rep(1, nrow(x))
  w[x[, 7] != 0] <- 0
  expect_message(quorvex(xs, d$y, weights = w, num_models = 1, num_lambdas_sparsity = 5), "w7")
})

test_that("other sparse classes are converted, and bad sparse values are refused by name", {
  d <- sparse_data(n = 40, p = 10)
  reference <- quorvex(d$xs, d$y, num_models = 2, num_lambdas_sparsity = 5)
  triplets <- methods::as(d$xs, "TsparseMatrix")
  expect_equal(as.array(quorvex(triplets, d$y, num_models = 2, num_lambdas_sparsity = 5)),
               as.array(reference))
  unnamed <- d$xs
  dimnames(unnamed) <- list(NULL, NULL)
  expect_identical(quorvex(unnamed, d$y, num_models = 1, num_lambdas_sparsity = 3)$names,
                   paste0("V", 1:10))
  bad <- d$xs
  bad[3, 4] <- NA
  expect_error(quorvex(bad, d$y), "x must not contain NA.*w4")
  expect_error(cv.quorvex(d$xs[, 0], d$y), "x must have at least one column")
  fit <- quorvex(d$x, d$y, num_models = 1, num_lambdas_sparsity = 3)
  expect_error(predict(fit, d$xs[, 1:9]), "newx must have the 10 columns")
})

test_that("compare_quorvex takes a sparse x", {
  d <- sparse_data(n = 50, p = 20)
  set.seed(2)
  dense <- compare_quorvex(d$x, d$y, num_models = c(1, 3), num_folds = 4,
                           num_lambdas_sparsity = 15, num_lambdas_diversity = 5)
  set.seed(2)
  sparse <- compare_quorvex(d$xs, d$y, num_models = c(1, 3), num_folds = 4,
                            num_lambdas_sparsity = 15, num_lambdas_diversity = 5)
  expect_equal(sparse$settings$cv_mse, dense$settings$cv_mse, tolerance = 1e-8)
})

# The data options: weights, penalty.factor, exclude, intercept, standardize
# and type.measure. glmnet is the oracle for one model without diversity;
# repeated rows for whole weights; fits fold by fold for the CV errors.

options_data <- function(n = 60, p = 8, seed = 3) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n) %*% diag(seq_len(p) / 3) + 1
  colnames(x) <- paste0("v", seq_len(p))
  y <- drop(x %*% c(2, -1, 0, 0, 1, 0, 0, 0.5)[seq_len(p)]) + rnorm(n)
  list(x = x, y = y, w = sample(0:3, n, TRUE))
}

# The scale of y the penalties are divided by: its weighted standard
# deviation, or root mean square without intercept.
y_scale <- function(y, w, intercept) {
  w <- w / sum(w)
  centre <- if (intercept) sum(w * y) else 0
  sqrt(sum(w * (y - centre)^2))
}

test_that("every option gives glmnet's coefficients with one model and no diversity", {
  skip_if_not_installed("glmnet")
  d <- options_data()
  pf <- c(0, 1, 2, 1, 0.5, 1, 1, 1)
  cases <- list(
    list(penalty.factor = pf),
    list(penalty.factor = pf, alpha = 0.5),
    list(weights = d$w),
    list(weights = d$w, penalty.factor = pf, alpha = 0.7),
    list(exclude = c(2, 5)),
    list(exclude = "v4", penalty.factor = c(1, 1, 1, Inf, 0, 1, 1, 1)),
    list(intercept = FALSE),
    list(intercept = FALSE, weights = d$w, alpha = 0.6),
    list(standardize = FALSE),
    list(standardize = FALSE, weights = d$w, penalty.factor = pf, alpha = 0.8),
    list(standardize = FALSE, intercept = FALSE, penalty.factor = pf))
  for (case in cases) {
    alpha <- if (is.null(case$alpha)) 1 else case$alpha
    w <- if (is.null(case$weights)) rep(1, nrow(d$x)) else case$weights
    intercept <- !isFALSE(case$intercept)
    lambdas <- c(0.005, 0.03, 0.1, 0.3)
    fit <- do.call(quorvex, c(list(d$x, d$y, lambda_sparsity = lambdas, num_models = 1,
                                   tolerance = 1e-14, alpha = alpha), case[names(case) != "alpha"]))
    exclude <- case$exclude
    if (is.character(exclude)) exclude <- match(exclude, colnames(d$x))
    reference <- glmnet::glmnet(
      d$x, d$y, weights = w, alpha = alpha, lambda = rev(lambdas) * y_scale(d$y, w, intercept),
      penalty.factor = if (is.null(case$penalty.factor)) rep(1, 8) else case$penalty.factor,
      exclude = exclude, intercept = intercept,
      standardize = !isFALSE(case$standardize), thresh = 1e-14)
    expected <- as.matrix(coef(reference))[, rev(seq_along(lambdas))]
    label <- paste(names(case), collapse = " + ")
    expect_equal(unname(coef_array(fit)[, 1, ]), unname(expected), tolerance = 1e-5, label = label)
    if (!intercept) expect_equal(unname(coef_array(fit)[1, 1, ]), rep(0, 4), label = label)
  }
})

test_that("a constant response is a fit through the origin, and only a zero one is refused", {
  skip_if_not_installed("glmnet")
  d <- options_data()
  y <- rep(2.5, nrow(d$x))
  lambdas <- c(0.01, 0.1)
  fit <- quorvex(d$x, y, lambda_sparsity = lambdas, num_models = 1, intercept = FALSE,
                 tolerance = 1e-14)
  reference <- glmnet::glmnet(d$x, y, lambda = rev(lambdas) * sqrt(mean(y^2)), intercept = FALSE,
                              thresh = 1e-14)
  expect_equal(unname(coef_array(fit)[, 1, ]), unname(as.matrix(coef(reference))[, 2:1]),
               tolerance = 1e-5)
  cv <- cv.quorvex(d$x, y, num_models = 2, intercept = FALSE, foldid = rep(1:3, 20))
  expect_true(all(is.finite(cv$cvm)))
  zero <- rep(0, nrow(d$x))
  expect_error(quorvex(d$x, zero, intercept = FALSE), "y must not be zero everywhere", fixed = TRUE)
  expect_error(quorvex(d$x, y), "y must not be constant", fixed = TRUE)
  expect_error(cv.quorvex(d$x, replace(zero, 1:2, 1:2), intercept = FALSE, foldid = rep(1:2, c(2, 58))),
               "y is zero on the training rows of fold 1", fixed = TRUE)
})

test_that("whole weights act as repeated rows, with several models and diversity on", {
  d <- options_data()
  keep <- d$w > 0
  repeated <- rep(seq_along(d$y), d$w)
  pf <- c(0, 1, 2, 1, 0.5, 1, 1, 1)
  for (case in list(list(), list(penalty.factor = pf), list(intercept = FALSE, alpha = 0.5))) {
    args <- c(list(lambda_sparsity = 0.05, lambda_diversity = c(0, 0.1, 1), num_models = 4,
                   tolerance = 1e-14), case)
    weighted <- do.call(quorvex, c(list(d$x, d$y, weights = d$w), args))
    rows <- do.call(quorvex, c(list(d$x[repeated, ], d$y[repeated]), args))
    expect_equal(coef_array(weighted), coef_array(rows), tolerance = 1e-8)
    expect_equal(weighted$dev_ratio, rows$dev_ratio, tolerance = 1e-8)
    expect_true(any(apply(coef_array(weighted)[-1, , 3] != 0, 2, any)))
  }
  # The complete fit: the folds of the repeated rows are those of their rows.
  folds <- rep_len(1:4, length(d$y))
  cv_args <- list(num_models = 3, num_lambdas_sparsity = 15, num_lambdas_diversity = 8,
                  tolerance = 1e-12, num_threads = 1)
  for (measure in c("mse", "mae")) {
    weighted <- do.call(cv.quorvex, c(list(d$x, d$y, weights = d$w, foldid = folds,
                                           type.measure = measure), cv_args))
    rows <- do.call(cv.quorvex, c(list(d$x[repeated, ], d$y[repeated], foldid = folds[repeated],
                                       type.measure = measure), cv_args))
    expect_equal(weighted$cvm, rows$cvm, tolerance = 1e-8)
    expect_equal(weighted$cvsd, rows$cvsd, tolerance = 1e-8)
    expect_equal(weighted$lambda_diversity_opt, rows$lambda_diversity_opt)
    expect_equal(coef_array(weighted), coef_array(rows), tolerance = 1e-8)
  }
})

test_that("the cross-validated errors are the weighted errors of the fold fits", {
  d <- options_data()
  folds <- rep_len(1:3, length(d$y))
  w <- d$w / sum(d$w) * length(d$y)
  for (measure in c("mse", "mae")) {
    fit <- cv.quorvex(d$x, d$y, num_models = 2, weights = d$w, foldid = folds,
                      type.measure = measure, num_lambdas_sparsity = 10,
                      num_lambdas_diversity = 5, num_threads = 1)
    grid <- fit$lambdas_sparsity
    loss <- if (measure == "mae") abs else function(e) e^2
    fold_errors <- sapply(1:3, function(k) {
      train <- folds != k
      part <- quorvex(d$x[train, ], d$y[train], lambda_sparsity = grid,
                      lambda_diversity = fit$lambda_diversity_opt, num_models = 2,
                      weights = d$w[train])
      held_out <- predict(part, d$x[!train, ])
      colSums(w[!train] * loss(d$y[!train] - held_out)) / sum(w[!train])
    })
    sizes <- tapply(w, folds, sum)
    cvm <- drop(fold_errors %*% sizes) / sum(sizes)
    cvsd <- sqrt(drop((fold_errors - cvm)^2 %*% sizes) / sum(sizes) / 2)
    expect_equal(fit$cvm, unname(cvm), tolerance = 1e-6, label = measure)
    expect_equal(fit$cvsd, unname(cvsd), tolerance = 1e-6, label = measure)
    expect_equal(fit$type.measure, measure)
  }
  expect_output(print(fit), "mean absolute error")
})

test_that("excluded columns are zero in every model and unpenalised ones shared freely", {
  d <- options_data()
  fit <- cv.quorvex(d$x, d$y, num_models = 3, exclude = c("v1", "v5"), num_folds = 4,
                    num_lambdas_sparsity = 15, num_lambdas_diversity = 8, num_threads = 1)
  expect_true(all(as.array(fit$fit)[c("v1", "v5"), , ] == 0))
  path <- quorvex(d$x, d$y, lambda_sparsity = 0.02, lambda_diversity = c(0, 10), num_models = 3,
                  exclude = 2)
  expect_true(all(as.array(path)[2, , ] == 0))
  # At a large diversity penalty a variable is used by at most one model,
  # unless its penalty factor is 0: then every model uses it.
  pf <- c(0, rep(1, 7))
  for (factor in c(0, 1)) {
    pf[1] <- factor
    strong <- quorvex(d$x, d$y, lambda_sparsity = 0.01, lambda_diversity = 50, num_models = 3,
                      penalty.factor = if (factor == 0) pf else NULL, tolerance = 1e-12)
    users <- rowSums(as.array(strong)[, , 1] != 0)
    expect_true(all(users[-1] <= 1))
    expect_equal(users[[1]] == 3, factor == 0)
  }
  # The complete fit finds a diversity grid although v1 stays shared.
  expect_no_warning(cv.quorvex(d$x, d$y, num_models = 3, penalty.factor = pf, num_folds = 4,
                               num_lambdas_sparsity = 10, num_lambdas_diversity = 5,
                               num_threads = 1))
})

test_that("exact refits keep the data options", {
  d <- options_data()
  fit <- quorvex(d$x, d$y, num_models = 2, lambda_diversity = 0.2, num_lambdas_sparsity = 8,
                 weights = d$w, penalty.factor = c(0, rep(1, 7)), exclude = 3, intercept = FALSE,
                 tolerance = 1e-14)
  s <- mean(fit$lambdas[3:4])
  direct <- quorvex(d$x, d$y, num_models = 2, lambda_diversity = 0.2,
                    lambda_sparsity = sort(c(fit$lambdas, s)), weights = d$w,
                    penalty.factor = c(0, rep(1, 7)), exclude = 3, intercept = FALSE,
                    tolerance = 1e-14)
  expect_equal(coef_array(fit, s = s, exact = TRUE, x = d$x, y = d$y), coef_array(direct, s = s))
})

test_that("bad option values are refused with the argument named", {
  d <- options_data()
  x <- d$x
  y <- d$y
  n <- nrow(x)
  cases <- list(
    list(list(weights = rep(1, n - 1)), "weights must be a numeric vector with one value per row"),
    list(list(weights = c(-1, rep(1, n - 1))), "weights must be finite and >= 0"),
    list(list(weights = c(NA, rep(1, n - 1))), "weights must be finite and >= 0"),
    list(list(weights = rep(0, n)), "weights must not all be zero"),
    list(list(weights = c(1, rep(0, n - 1))), "weights must be positive on at least 2 rows"),
    list(list(penalty.factor = rep(1, 7)), "penalty.factor must be a numeric vector with one value per column"),
    list(list(penalty.factor = c(-1, rep(1, 7))), "penalty.factor must be >= 0"),
    list(list(penalty.factor = rep(0, 8)), "penalty.factor must be positive for at least one"),
    list(list(exclude = 9), "exclude must be column indices of x"),
    list(list(exclude = "nope"), "exclude must name columns of x; not found: nope"),
    list(list(exclude = 1:8), "exclude must leave at least one variable"),
    # exclude leaves nothing: it is to blame, whatever the factors.
    list(list(exclude = 1:8, penalty.factor = rep(1, 8)), "exclude must leave at least one variable"),
    list(list(exclude = 1:7, penalty.factor = c(rep(1, 7), Inf)),
         "penalty.factor must leave at least one variable to fit (Inf excludes a variable)"),
    list(list(intercept = NA), "intercept must be TRUE or FALSE"),
    list(list(standardize = "no"), "standardize must be TRUE or FALSE"))
  for (case in cases) {
    expect_error(do.call(quorvex, c(list(x, y, num_models = 2), case[[1]])), case[[2]],
                 fixed = TRUE)
    expect_error(do.call(cv.quorvex, c(list(x, y, num_models = 2), case[[1]])), case[[2]],
                 fixed = TRUE)
  }
  expect_error(cv.quorvex(x, y, type.measure = "mad"), 'type.measure must be "mse" or "mae"')
  expect_error(cv.quorvex(x, y, weights = rep(c(1, 0), c(20, n - 20)), foldid = rep(1:3, each = 20)),
               "weights are zero on every training row of fold 1")
  # A fold without weight among its held-out rows has no error (its mean would be NaN).
  expect_error(cv.quorvex(x, y, weights = rep(c(1, 0), c(40, n - 40)), foldid = rep(1:3, each = 20)),
               "^weights are zero on every held-out row of fold 3, which has no error to measure")
  expect_error(cv.quorvex(x, y, weights = rep(c(1, 0), c(40, n - 40)), num_repeats = 2,
                          foldid = cbind(rep(1:3, 20), rep(1:3, each = 20))),
               "^weights are zero on every held-out row of fold 3 of split 2")
  expect_error(compare_quorvex(x, y, weights = rep(c(1, 0), c(40, n - 40)), permute = FALSE,
                               num_folds = 3),
               "^weights are zero on every held-out row of fold 3")
})

test_that("compare_quorvex passes the data options to every fit", {
  d <- options_data()
  args <- list(num_folds = 3, num_lambdas_sparsity = 8, num_lambdas_diversity = 4,
               weights = d$w, exclude = "v2", type.measure = "mae")
  set.seed(5)
  cmp <- do.call(compare_quorvex, c(list(d$x, d$y, num_models = 2), args))
  fit <- do.call(cv.quorvex, c(list(d$x, d$y, num_models = 2, permute = cmp$permutations[, 1],
                                    num_threads = 1), args))
  expect_equal(cmp$best$cvm, fit$cvm)
  expect_equal(cmp$best$type.measure, "mae")
  expect_true(all(as.array(cmp$best$fit)["v2", , ] == 0))
})

test_that("weights of any size give the fit of equal weights: they are rescaled without overflow", {
  d <- options_data(n = 30, p = 4)
  reference <- quorvex(d$x, d$y, num_models = 2, lambda_diversity = 0.1, num_lambdas_sparsity = 5)
  for (size in c(1e307, 1e-320, .Machine$double.xmax)) {
    fit <- quorvex(d$x, d$y, num_models = 2, lambda_diversity = 0.1, num_lambdas_sparsity = 5,
                   weights = rep(size, 30))
    expect_equal(as.array(fit), as.array(reference), tolerance = 1e-12, info = format(size))
    expect_equal(fit$lambdas, reference$lambdas, info = format(size))
  }
  # Unequal ones: as their rescaled copy.
  w <- d$w[1:30] + 1
  expect_equal(as.array(quorvex(d$x, d$y, num_models = 2, num_lambdas_sparsity = 5, weights = w * 1e300)),
               as.array(quorvex(d$x, d$y, num_models = 2, num_lambdas_sparsity = 5, weights = w)),
               tolerance = 1e-12)
})

test_that("repeated column names: predictions take newx by position, exclusion by such a name is refused", {
  d <- options_data(n = 30, p = 4)
  x <- d$x
  colnames(x) <- c("a", "a", "b", "c")
  fit <- quorvex(x, d$y, num_models = 2, num_lambdas_sparsity = 4)
  plain <- quorvex(unname(x), d$y, num_models = 2, num_lambdas_sparsity = 4)
  # The fit's own data, and the same columns under other names, by position.
  expect_equal(predict(fit, x), predict(plain, unname(x)))
  expect_equal(predict(fit, `colnames<-`(x, c("p", "q", "r", "s"))), predict(plain, unname(x)))
  expect_equal(predict(fit, Matrix::Matrix(x, sparse = TRUE)), predict(plain, unname(x)))
  expect_error(quorvex(x, d$y, exclude = "a"),
               "^exclude names column\\(s\\) that x has more than once: a; give their column indices")
  by_index <- quorvex(x, d$y, num_models = 2, num_lambdas_sparsity = 4, exclude = 2)
  expect_true(all(as.array(by_index)[2, , ] == 0))
  expect_false(all(as.array(by_index)[1, , ] == 0))
  expect_equal(as.array(quorvex(x, d$y, num_models = 2, num_lambdas_sparsity = 4, exclude = "b"))[3, , ],
               array(0, c(2, 4)), ignore_attr = TRUE)
})

test_that("without standardisation, columns of 1e-200 or 1e200 give glmnet's fit of the rescaled problem", {
  skip_if_not_installed("glmnet")
  d <- options_data(n = 30, p = 4)
  sd_y <- y_scale(d$y, rep(1, 30), TRUE)
  for (size in c(1e-200, 1e200)) {
    fit <- quorvex(d$x * size, d$y, standardize = FALSE, num_models = 1, num_lambdas_sparsity = 5,
                   tolerance = 1e-14)
    # The coefficient of x * size is that of x divided by size, under a
    # penalty divided by it.
    reference <- glmnet::glmnet(d$x, d$y, standardize = FALSE, thresh = 1e-14,
                                lambda = rev(fit$lambdas) * sd_y / size)
    expect_equal(unname(as.array(fit)[, 1, ] * size), unname(as.matrix(reference$beta)[, 5:1]),
                 tolerance = 1e-5, info = format(size))
  }
  # The penalties on squared coefficients (ridge, diversity) would leave the
  # double range: refused, naming standardize.
  refused <- "^standardize = FALSE cannot fit (an elastic net \\(alpha < 1\\)|a diversity penalty) on column\\(s\\) of x whose scale is below about 1e-150"
  expect_error(quorvex(d$x * 1e-200, d$y, standardize = FALSE, alpha = 0.5), refused)
  expect_error(quorvex(d$x * 1e200, d$y, standardize = FALSE, num_models = 2, lambda_diversity = 1),
               refused)
  expect_error(cv.quorvex(d$x * 1e-200, d$y, standardize = FALSE, num_models = 2), refused)
  expect_error(compare_quorvex(d$x * 1e-200, d$y, standardize = FALSE, num_models = 2), refused)
  # One model searches no diversity: its cross-validation runs.
  cv <- suppressWarnings(cv.quorvex(d$x * 1e-200, d$y, standardize = FALSE, num_models = 1,
                                    num_folds = 3, num_lambdas_sparsity = 10))
  expect_true(all(is.finite(cv$cvm)))
})

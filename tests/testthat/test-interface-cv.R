cv_call <- function(x, y, K, which, grid, fixed, alpha = 0.9, models = 2,
                    tolerance = 1e-10, max_iter = 1000) {
  .Call("_Quorvex_CV_Quorvex", x, y, which, grid, fixed, alpha, models, K,
        tolerance, max_iter, 0)
}

# The same estimate from the per-fold fits: contiguous folds whose inner
# boundaries are floor(i * (n / K)), the models' predictions averaged, the
# squared errors of all rows averaged.
cv_by_hand <- function(x, y, K, which, grid, fixed, alpha = 0.9, models = 2,
                       tolerance = 1e-10, max_iter = 1000) {
  n <- nrow(x)
  bounds <- c(floor((0:(K - 1)) * (n / K)), n)
  squared_errors <- numeric(length(grid))
  for (k in seq_len(K)) {
    test <- (bounds[k] + 1):bounds[k + 1]
    train <- setdiff(seq_len(n), test)
    cube <- .Call("_Quorvex_Quorvex_Grid", x[train, , drop = FALSE], y[train], which, grid,
                  fixed, alpha, models, tolerance, max_iter)
    predictions <- .Call("_Quorvex_Prediction_Grid", x[test, , drop = FALSE],
                         x[train, , drop = FALSE], y[train], cube)
    average <- apply(predictions, c(1, 3), mean)
    squared_errors <- squared_errors + colSums((y[test] - average)^2)
  }
  squared_errors / n
}

make_data <- function(n, seed) {
  set.seed(seed)
  x <- matrix(rnorm(n * 3), n, 3)
  list(x = x, y = drop(x %*% c(1, -0.8, 0.4)) + 0.7 * rnorm(n) + 2)
}

test_that("the error is the mean squared error of the ensemble average over contiguous folds", {
  cases <- list(c(10, 3), c(10, 4), c(7, 3), c(11, 10), c(30, 5))
  for (case in cases) {
    n <- case[1]; K <- case[2]
    d <- make_data(n, n + K)
    for (which in 1:2) {
      grid <- if (which == 1) c(0.01, 0.08, 0.3) else c(0, 0.5, 3)
      fixed <- if (which == 1) 0.2 else 0.05
      cv <- cv_call(d$x, d$y, K, which, grid, fixed)
      expect_identical(dim(cv), c(3L, 1L))
      expect_equal(drop(cv), cv_by_hand(d$x, d$y, K, which, grid, fixed), tolerance = 1e-12,
                   label = sprintf("n = %d, K = %d, which_lambda = %d", n, K, which))
    }
  }
})

test_that("spare_count is converted and not read", {
  d <- make_data(12, 5)
  grid <- c(0.02, 0.2)
  reference <- cv_call(d$x, d$y, 3, 1, grid, 0.1)
  for (spare in c(1, 3, 4294967295)) {
    cv <- .Call("_Quorvex_CV_Quorvex", d$x, d$y, 1, grid, 0.1, 0.9, 2, 3, 1e-10, 1000, spare)
    expect_identical(cv, reference, label = paste("spare_count =", spare))
  }
})

test_that("as many folds as rows is leave-one-out", {
  d <- make_data(9, 3)
  grid <- c(0.02, 0.2)
  loo <- sapply(seq_len(9), function(i) {
    cube <- .Call("_Quorvex_Quorvex_Grid", d$x[-i, ], d$y[-i], 1L, grid, 0.1, 0.9, 2, 1e-10, 1000)
    predictions <- .Call("_Quorvex_Prediction_Grid", d$x[i, , drop = FALSE], d$x[-i, ],
                         d$y[-i], cube)
    (d$y[i] - colMeans(predictions[1, , ]))^2
  })
  expect_equal(drop(cv_call(d$x, d$y, 9, 1, grid, 0.1)), rowMeans(loo), tolerance = 1e-12)
})

test_that("more folds than rows are refused", {
  d <- make_data(5, 1)
  expect_error(cv_call(d$x, d$y, 6, 1, 0.1, 0),
               "num_folds must not exceed the number of rows of x", fixed = TRUE)
})

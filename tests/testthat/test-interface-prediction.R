test_that("predictions are the intercept plus x_test times each model's coefficients", {
  x <- as.matrix(mtcars[, -1]); y <- mtcars$mpg
  train <- 1:24; test <- 25:32
  grid <- c(0.01, 0.1, 0.5)
  cube <- .Call("_Quorvex_Quorvex_Grid", x[train, ], y[train], 2L, grid, 0.05, 0.9, 3,
                1e-10, 1000)
  predictions <- .Call("_Quorvex_Prediction_Grid", x[test, ], x[train, ], y[train], cube)
  expect_identical(dim(predictions), c(8L, 3L, 3L))
  for (l in seq_along(grid)) for (g in 1:3) {
    beta <- cube[, g, l]
    intercept <- mean(y[train]) - sum(colMeans(x[train, ]) * beta)
    expected <- drop(cbind(1, x[test, ]) %*% c(intercept, beta))
    expect_equal(predictions[, g, l], unname(expected), tolerance = 1e-12)
  }
})

test_that("extents of one are kept in the prediction array", {
  x <- as.matrix(mtcars[, c("wt", "hp")]); y <- mtcars$mpg
  cube <- .Call("_Quorvex_Quorvex_Grid", x, y, 1L, 0.1, 0, 1, 1, 1e-10, 1000)
  expect_identical(dim(cube), c(2L, 1L, 1L))
  one_row <- .Call("_Quorvex_Prediction_Grid", x[1, , drop = FALSE], x, y, cube)
  expect_identical(dim(one_row), c(1L, 1L, 1L))
  expect_equal(one_row[1, 1, 1],
               mean(y) + sum((x[1, ] - colMeans(x)) * cube[, 1, 1]), tolerance = 1e-12)
})

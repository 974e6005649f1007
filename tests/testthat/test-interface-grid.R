grid_fit <- function(x, y, grid, fixed = 0, which = 1L, alpha = 1, models = 1,
                     tolerance = 1e-30, max_iter = 1e6) {
  .Call("_Quorvex_Quorvex_Grid", x, y, which, grid, fixed, alpha, models,
        tolerance, max_iter)
}

sd1 <- function(v) sqrt(mean((v - mean(v))^2))

data_sets <- function() {
  list(mtcars = list(x = as.matrix(mtcars[, -1]), y = mtcars$mpg),
       boston = list(x = as.matrix(MASS::Boston[, -14]), y = MASS::Boston$medv))
}

test_that("without penalties every model of every slice reaches least squares", {
  for (name in names(data_sets())) {
    d <- data_sets()[[name]]
    reference <- coef(lm(d$y ~ d$x))
    for (which in c(1L, 2L)) {
      cube <- grid_fit(d$x, d$y, c(0, 0), fixed = 0, which = which, models = 2)
      expect_identical(dim(cube), c(ncol(d$x), 2L, 2L))
      for (l in 1:2) for (g in 1:2) {
        beta <- cube[, g, l]
        expect_equal(beta, unname(reference[-1]), tolerance = 1e-9, label = name)
        intercept <- mean(d$y) - drop(colMeans(d$x) %*% beta)
        expect_equal(intercept, unname(reference[1]), tolerance = 1e-9, label = name)
      }
    }
  }
})

test_that("one model without diversity follows glmnet's elastic-net path", {
  # glmnet is given y standardised by its 1/n standard deviation; our
  # coefficients are on the scale of y, so they are divided by sd1(y).
  grid <- exp(seq(log(0.005), log(0.5), length.out = 6))
  for (name in names(data_sets())) {
    d <- data_sets()[[name]]
    y_std <- (d$y - mean(d$y)) / sd1(d$y)
    for (alpha in c(1, 0.5, 0.1)) {
      cube <- grid_fit(d$x, d$y, grid, fixed = 0, alpha = alpha)
      reference <- glmnet::glmnet(d$x, y_std, alpha = alpha, lambda = rev(grid),
                                  standardize = TRUE, thresh = 1e-22, maxit = 1e7)
      expected <- as.matrix(coef(reference))[-1, rev(seq_along(grid))]
      expect_lt(max(abs(cube[, 1, ] / sd1(d$y) - expected)), 1e-8)
    }
  }
})

test_that("shifting y leaves the cube alone and scaling y scales it", {
  d <- data_sets()$mtcars
  for (which in c(1L, 2L)) {
    grid <- if (which == 1L) c(0.02, 0.1, 0.4) else c(0, 0.05, 0.5)
    fixed <- if (which == 1L) 0.1 else 0.05
    base <- grid_fit(d$x, d$y, grid, fixed, which, alpha = 0.8, models = 3,
                     tolerance = 1e-28)
    shifted <- grid_fit(d$x, d$y + 37.5, grid, fixed, which, alpha = 0.8, models = 3,
                        tolerance = 1e-28)
    scaled <- grid_fit(d$x, 3 * d$y, grid, fixed, which, alpha = 0.8, models = 3,
                       tolerance = 1e-28)
    expect_lt(max(abs(shifted - base)), 1e-8)
    expect_lt(max(abs(scaled - 3 * base)), 1e-8)
  }
})

test_that("a size error is written to the error console, then raised as an R error", {
  x <- matrix(c(1, 2, 4, 3, 5, 9), 3)
  text <- "each_col(): incompatible size; expected 3x1, got 2x1"
  console <- capture.output(
    error <- tryCatch(grid_fit(x, c(1, 2), 0.1), error = identity), type = "message")
  expect_identical(console, c("", paste0("error: ", text)))
  expect_s3_class(error, "std::logic_error")
  expect_identical(conditionMessage(error), text)
})

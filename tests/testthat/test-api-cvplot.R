# The cross-validation pictures of a cv.quorvex fit (the curve along the
# sparsity penalty, the diversity search) and what print says of the choice.

cvplot_data <- function(n = 30, p = 6, seed = 5) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p)
  # Neighbouring columns correlated, as in the wide fits users make.
  if (p > 1) for (j in 2:p) x[, j] <- 0.7 * x[, j - 1] + sqrt(0.51) * x[, j]
  colnames(x) <- paste0("x", seq_len(p))
  list(x = x, y = drop(x[, 1:3] %*% c(2, -1.5, 1)) + rnorm(n))
}

cvplot_fit <- function(d, ..., seed = 1) {
  set.seed(seed)
  suppressWarnings(cv.quorvex(d$x, d$y, num_models = 3, num_folds = 4, ...))
}

test_that("the curve and the diversity search draw without warnings on small and wide fits", {
  small <- cvplot_data()
  wide <- cvplot_data(n = 30, p = 400)
  fits <- list(
    small = cvplot_fit(small, num_lambdas_sparsity = 8, num_lambdas_diversity = 4),
    repeated = cvplot_fit(small, num_lambdas_sparsity = 8, num_lambdas_diversity = 4,
                          num_repeats = 2),
    one_value = cvplot_fit(small, num_lambdas_sparsity = 1, num_lambdas_diversity = 1),
    wide = cvplot_fit(wide, num_lambdas_sparsity = 30, num_lambdas_diversity = 10,
                      tolerance = 1e-6))
  pictures <- list("cv", "diversity", c("diversity", "cv"), c("cv", "diversity", "usage", "paths"))
  on.exit(grDevices::dev.off())
  # A small device, 480 x 480 and 1000 x 600 pixels (at 72 per inch).
  for (size in list(c(3, 3), c(6.7, 6.7), c(13.9, 8.3))) {
    grDevices::pdf(NULL, width = size[1], height = size[2])
    for (name in names(fits)) for (which in pictures) for (sign in c(1, -1)) {
      info <- paste(size[1], name, paste(which, collapse = "+"), sign)
      expect_silent(expect_identical(plot(fits[[name]], which = which, sign.lambda = sign),
                                     fits[[name]]))
    }
    grDevices::dev.off()
  }
  grDevices::pdf(NULL)
})

test_that("a cross-validated fit draws its curve by default, as cv.glmnet does", {
  skip_if_not(capabilities("png"))
  fit <- cvplot_fit(cvplot_data(), num_lambdas_sparsity = 8, num_lambdas_diversity = 4)
  drawn <- function(...) {
    file <- tempfile(fileext = ".png")
    on.exit(unlink(file))
    grDevices::png(file, width = 300, height = 300)
    plot(fit, ...)
    grDevices::dev.off()
    readBin(file, "raw", file.size(file))
  }
  by_default <- drawn()
  expect_identical(by_default, drawn(which = "cv"))
  expect_false(identical(by_default, drawn(which = c("usage", "paths"))))
})

test_that("plots refuse bad pictures and signs with a message naming the argument", {
  d <- cvplot_data()
  fit <- cvplot_fit(d, num_lambdas_sparsity = 5, num_lambdas_diversity = 3)
  path <- quorvex(d$x, d$y, lambda_diversity = 0.1, num_models = 2, num_lambdas_sparsity = 4)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  all_four <- '^which must be one or more of "cv", "diversity", "usage" and "paths", got '
  cases <- list(
    list(quote(plot(fit, which = "curve")), paste0(all_four, '"curve"')),
    list(quote(plot(fit, which = c("cv", "CV"))), paste0(all_four, "a character vector of length 2")),
    list(quote(plot(fit, which = character(0))), paste0(all_four, "a character vector of length 0")),
    list(quote(plot(fit, which = NA_character_)), paste0(all_four, '"NA"')),
    list(quote(plot(fit, which = 1)), paste0(all_four, "1")),
    list(quote(plot(fit, sign.lambda = 0)), "^sign.lambda must be 1 or -1, got 0"),
    list(quote(plot(fit, sign.lambda = "-1")), '^sign.lambda must be 1 or -1, got "-1"'),
    list(quote(plot(fit, which = "cv", xvar = "l1")), '^xvar must be "lambda", "norm" or "dev"'),
    list(quote(plot(path, which = "cv")),
         '^which must be "usage", "paths" or both, got "cv" \\("cv" and "diversity" need a fit from cv.quorvex\\)'),
    list(quote(plot(path, which = "map")), '^which must be "usage", "paths" or both, got "map"$'))
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = case[[2]])
})

test_that("print shows lambda.min and lambda.1se as cv.glmnet does, with the folds and splits", {
  d <- cvplot_data()
  fit <- cvplot_fit(d, num_lambdas_sparsity = 12, num_lambdas_diversity = 4, num_repeats = 2)
  out <- capture.output(print(fit))
  expect_match(out[1], "penalties chosen by 4-fold cross-validation, averaged over 2 splits into folds$")
  rows <- utils::read.table(text = out[grepl("^  (min|1se) ", out)],
                            col.names = c("row", "lambda", "index", "cvm", "se", "nonzero"))
  expect_identical(rows$row, c("min", "1se"))
  expect_equal(rows$lambda, c(fit$lambda.min, fit$lambda.1se), tolerance = 1e-3)
  # The grid positions are those of the two penalties, and the counts those
  # of the coefficients that coef gives there.
  expect_equal(fit$lambdas_sparsity[rows$index], rows$lambda, tolerance = 1e-3)
  expect_equal(rows$cvm, fit$cvm[rows$index], tolerance = 1e-3)
  expect_equal(rows$se, fit$cvsd[rows$index], tolerance = 1e-3)
  used <- vapply(c("lambda.min", "lambda.1se"),
                 function(s) sum(rowSums(coef(fit, s = s)[-1, , drop = FALSE] != 0) > 0), 0)
  expect_equal(rows$nonzero, unname(used))
  given <- cvplot_fit(d, num_lambdas_sparsity = 5, num_lambdas_diversity = 3,
                      foldid = rep_len(1:3, nrow(d$x)))
  expect_match(capture.output(print(given))[2], "(folds given by foldid)", fixed = TRUE)
})

test_that("print notes a penalty at an end of its grid and models that are all alike", {
  x <- as.matrix(mtcars[, -1]); y <- mtcars$mpg
  set.seed(1)
  noise <- rnorm(nrow(x))
  near <- cvplot_data()
  smallest <- "note: the chosen sparsity penalty is the smallest value of its grid; a smaller lambda_min_ratio may find a better fit"
  largest <- "note: the chosen sparsity penalty is the largest value of its grid, where the models are (nearly) empty"
  apart <- "note: the chosen diversity penalty is the largest value of its grid (the grid ends where the models stop sharing variables)"
  # A short grid of large penalties: the smallest is best, and no diversity
  # penalty is chosen, so the three models are one fit. On mtcars the
  # models are best kept apart: the top of the diversity grid is chosen.
  cases <- list(
    list(y = y, alpha = 1, ratio = 0.5, notes = c(smallest, "note: the 3 models are identical: the fit is a lasso")),
    list(y = y, alpha = 0.5, ratio = 0.5, notes = c(smallest, "note: the 3 models are identical: the fit is an elastic net")),
    list(y = noise, alpha = 1, ratio = NULL, notes = c(largest, "note: the 3 models are identical and empty")),
    list(y = y, alpha = 1, ratio = NULL, notes = apart),
    # Diversity does not beat the lasso by a standard error of the paired
    # fold errors: the fit falls back to it. Kept at any gain, the small
    # diversity penalty leaves the models equal to 4 digits.
    list(x = near$x, y = near$y, alpha = 1, ratio = NULL, margin = 1,
         notes = "note: the 3 models are identical: the fit is a lasso"),
    list(x = near$x, y = near$y, alpha = 1, ratio = NULL, margin = 0,
         notes = "note: the 3 models are nearly identical: the fit is a lasso"))
  for (case in cases) {
    set.seed(1)
    fit <- suppressWarnings(cv.quorvex(if (is.null(case$x)) x else case$x, case$y,
                                       num_models = 3, alpha = case$alpha,
                                       num_lambdas_sparsity = 10, num_lambdas_diversity = 2,
                                       num_folds = 4, lambda_min_ratio = case$ratio,
                                       diversity_rule = "min",
                                       diversity_margin = if (is.null(case$margin)) 0
                                                          else case$margin))
    out <- capture.output(print(fit))
    expect_identical(out[startsWith(out, "note:")], case$notes, info = case$notes[1])
    # The diversity note stands for a choice at the top of the grid searched
    # last, by models that differ.
    expect_identical(apart %in% out,
                     fit$lambda_diversity_opt == max(fit$lambdas_diversity) && !fit$collapsed,
                     info = case$notes[1])
  }
})

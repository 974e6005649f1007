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

test_that("a curve of errors near the floor of the double range draws without warnings", {
  # y of about 1e-163: squared errors of about 1e-326, a few units of the
  # last place apart, which the axis cannot divide unless widened.
  x <- cbind(c(-6.5e152, 1.06e153, 8.5e152, 2.6e152, 1.76e152),
             c(7.8e152, -8.3e152, 1.28e153, 2.47e153, -1.11e153))
  y <- c(-1.1e-162, -8e-164, -7e-164, 6.1e-163, 9.9e-163)
  fit <- suppressWarnings(cv.quorvex(x, y, num_models = 1, alpha = 0.5, num_lambdas_sparsity = 3,
                                     foldid = c(1, 2, 3, 1, 2), tolerance = 1e-3, max_iter = 0,
                                     penalty.factor = c(Inf, 1),
                                     weights = c(0.52, 0.13, 0.57, 0.012, 0.53)))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_silent(plot(fit))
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
                 function(s) sum(rowSums(coef_array(fit, s = s)[-1, , drop = FALSE] != 0) > 0), 0)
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
  apart <- "note: the chosen diversity penalty is the largest value of its grid"
  # A short grid of large penalties: the smallest is best, and no diversity
  # penalty is chosen, so the three models are one fit. On mtcars the
  # models are best kept apart: the top of a diversity grid of four values
  # is chosen, at a smaller sparsity penalty than the grid was searched at
  # (the note names both).
  cases <- list(
    list(y = y, alpha = 1, ratio = 0.5, notes = c(smallest, "note: the 3 models are identical: the fit is a lasso")),
    list(y = y, alpha = 0.5, ratio = 0.5, notes = c(smallest, "note: the 3 models are identical: the fit is an elastic net")),
    list(y = noise, alpha = 1, ratio = NULL, notes = c(largest, "note: every model is empty: the fit is the null model (the mean of y), which no diversity penalty changes")),
    list(y = y, alpha = 1, ratio = NULL, diversity_values = 4, notes = apart),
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
                                       num_lambdas_sparsity = 10,
                                       num_lambdas_diversity = if (is.null(case$diversity_values)) 2
                                                               else case$diversity_values,
                                       num_folds = 4, lambda_min_ratio = case$ratio,
                                       diversity_rule = "min",
                                       diversity_margin = if (is.null(case$margin)) 0
                                                          else case$margin))
    out <- capture.output(print(fit))
    notes <- out[startsWith(out, "note:")]
    expect_identical(substr(notes, 1, nchar(case$notes)), case$notes, info = case$notes[1])
    # The diversity note stands for a choice at the top of the grid searched
    # last, by models that differ, and names the sparsity penalty the grid
    # was searched at when the choice is at another.
    at_top <- startsWith(notes, apart)
    expect_identical(any(at_top),
                     fit$lambda_diversity_opt == max(fit$lambdas_diversity) && !fit$collapsed,
                     info = case$notes[1])
    if (any(at_top)) {
      steps <- Filter(function(s) attr(s, "along") == "diversity", fit$search)
      searched <- steps[[length(steps)]]$lambda_sparsity[1]
      expect_false(isTRUE(all.equal(searched, fit$lambda_sparsity_opt)))
      expect_match(notes[at_top], paste0("at lambda_sparsity = ", format(signif(searched, 4)),
                                         ", where it was searched; at the chosen ",
                                         format(signif(fit$lambda_sparsity_opt, 4))),
                   fixed = TRUE)
    }
  }
})

# What the last picture put on the device: the routine and the arguments of
# every call in the display list.
drawn_calls <- function() {
  lapply(grDevices::recordPlot()[[1]], function(entry) {
    call <- as.list(entry[[2]])
    list(routine = call[[1]]$name, arguments = call[-1])
  })
}

# The character values given to the routines named `routines`.
drawn_strings <- function(routines = c("C_title", "C_text", "C_mtext")) {
  unlist(lapply(Filter(function(call) call$routine %in% routines, drawn_calls()),
                function(call) Filter(is.character, call$arguments)))
}

test_that("the diversity plot says when its step stopped early", {
  # Independent columns: the models collapse to the lasso, the error rises
  # at once from diversity 0 and the step stops after a few values; on the
  # blocks of cvplot_data it runs to the end of its grid.
  set.seed(2)
  x <- matrix(rnorm(60 * 150), 60)
  y <- drop(x[, 1:5] %*% rep(1, 5)) + rnorm(60)
  stopped <- suppressWarnings(cv.quorvex(x, y, num_models = 4, num_folds = 5))
  whole <- cvplot_fit(cvplot_data(n = 40, p = 12), num_lambdas_sparsity = 10,
                      num_lambdas_diversity = 4)
  grDevices::pdf(NULL)
  grDevices::dev.control("enable")
  on.exit(grDevices::dev.off())
  for (case in list(list(fit = stopped, stops = TRUE), list(fit = whole, stops = FALSE))) {
    step <- Filter(function(s) attr(s, "along") == "diversity", case$fit$search)[[1]]
    plot(case$fit, which = "diversity")
    note <- sprintf("stopped after %d of %d values: the error had risen past its minimum",
                    nrow(step), length(case$fit$lambdas_diversity))
    expect_identical(nrow(step) < length(case$fit$lambdas_diversity), case$stops)
    expect_identical(note %in% drawn_strings(), case$stops)
  }
})

test_that("graphical parameters reach the device, as glmnet's plots pass them on", {
  d <- cvplot_data(n = 40, p = 12)
  fit <- cvplot_fit(d, num_lambdas_sparsity = 10, num_lambdas_diversity = 4)
  grDevices::pdf(NULL)
  grDevices::dev.control("enable")
  on.exit(grDevices::dev.off())
  widened_by_r <- function(limits) limits + c(-0.04, 0.04) * diff(limits)
  pictures <- list(list(which = "cv"), list(which = "diversity"), list(which = "paths"),
                   list(which = "paths", model = 2))
  for (picture in pictures) {
    info <- paste(unlist(picture), collapse = " ")
    do.call(plot, c(list(fit, ylim = c(0.5, 7.5), main = "my title", xlab = "my x",
                         ylab = "my y"), picture))
    expect_equal(graphics::par("usr")[3:4], widened_by_r(c(0.5, 7.5)), info = info)
    expect_true(all(c("my title", "my x", "my y") %in% drawn_strings()), info = info)
  }
  for (picture in list("cv", "paths")) {
    plot(fit, which = picture, xlim = c(-6, 1))
    expect_equal(graphics::par("usr")[1:2], widened_by_r(c(-6, 1)), info = picture)
  }
  # The points of the curve in the user's colour and size.
  plot(fit, col = "blue", cex = 0.4, pch = 3)
  points <- Filter(function(call) call$routine == "C_plotXY", drawn_calls())
  expect_true(any(vapply(points, function(call)
    identical(call$arguments[[5]], "blue") && identical(call$arguments[[7]], 0.4) &&
      identical(call$arguments[[3]], 3), logical(1))))
  # A log scale when asked for, or when the curve spans orders of magnitude.
  plot(fit, log = "y")
  expect_true(graphics::par("ylog"))
  plot(fit, log = "")
  expect_false(graphics::par("ylog"))
  steep <- fit
  steep$cvm <- 10^seq(3, 0, length.out = length(fit$cvm))
  steep$cvsd <- steep$cvm / 10
  plot(steep)
  expect_true(graphics::par("ylog"))
  plot(fit)
  expect_identical(graphics::par("ylog"), max(fit$cvm + fit$cvsd) > 30 * min(fit$cvm))
  # One model's paths, and the choices of the cross-validation marked on them.
  plot(fit, which = "paths", model = 2)
  expect_true(any(grepl("model 2", drawn_strings())))
  plot(fit, which = "paths")
  marks <- if (fit$lambda.1se == fit$lambda.min) "min = 1se" else c("min", "1se")
  expect_true(all(marks %in% drawn_strings()))
  lines <- Filter(function(call) call$routine == "C_abline", drawn_calls())
  verticals <- unlist(lapply(lines, function(call) call$arguments[[4]]))
  chosen <- log(c(fit$lambda.min, fit$lambda.1se))
  expect_true(all(vapply(chosen, function(v) any(abs(verticals - v) < 1e-12), logical(1))))
  cases <- list(
    list(quote(plot(fit, log = "x")), '^log must be "y" \\(a log scale of the error\\) or "" \\(a linear one\\), got "x"'),
    list(quote(plot(fit, which = "paths", model = 4)), "^model must be a single whole number from 1 to 3, got 4"),
    list(quote(plot(fit$fit, model = 0)), "^model must be a single whole number from 1 to 3, got 0"),
    list(quote(plot(fit, which = "usage", usage_order = "size")), '^usage_order must be "auto", "columns" or "use", got "size"')
)
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], info = case[[2]])
})

test_that("the usage map keeps the order of ordered columns, and labels rows readably", {
  cases <- list(
    list(c("900 nm", "902 nm", "910 nm"), TRUE), list(paste0("V", 1:30), TRUE),
    list(c("1.5", "2", "3.25"), TRUE), list(c("x10", "x5", "x1"), TRUE),
    list(c("crim", "zn", "indus"), FALSE), list(c("x1", "x3", "x2"), FALSE),
    list(c("a1", "b", "c3"), FALSE))
  for (case in cases)
    expect_identical(Quorvex:::ordered_columns(case[[1]]), case[[2]], info = case[[1]][1])
  b <- cbind(c(0, 0.5, 0, -2, 0.1, 0), c(0, 0.4, 0, 0, -0.1, 0), c(0, 0, 0, 1, 0.3, 0))
  expect_identical(Quorvex:::usage_rows(b, few = 3, by_column = TRUE), c(2L, 4L, 5L))
  # 52 used columns of 400 ordered ones, on a 480 x 480 device: the rows in
  # column order, every label at a readable size and apart from the next.
  set.seed(3)
  path <- quorvex(`colnames<-`(matrix(rnorm(60 * 400), 60), paste(seq(900, 1698, by = 2), "nm")),
                  rnorm(60), lambda_sparsity = 0.01, lambda_diversity = 0.5, num_models = 6)
  for (size in list(c(6.67, 6.67), c(13.9, 8.33))) {
    grDevices::pdf(NULL, width = size[1], height = size[2])
    grDevices::dev.control("enable")
    plot(path, which = "usage")
    labels <- Filter(function(call) call$routine == "C_mtext" && call$arguments[[2]] == 2,
                     drawn_calls())[[1]]$arguments
    shown <- labels[[1]]
    rows <- labels[[5]]
    cex <- labels[[8]]
    # Labelled rows at least a line of their text apart.
    spacing <- min(abs(diff(rows))) * graphics::par("pin")[2] / diff(graphics::par("usr")[3:4])
    expect_gte(spacing, cex * graphics::par("csi"))
    grDevices::dev.off()
    numbers <- as.numeric(sub(" nm", "", shown))
    expect_true(all(diff(numbers) > 0), info = size[1])
    expect_gte(min(cex), 0.7)
    expect_gt(length(shown), 5)
  }
})

test_that("print takes digits from 1 to 22 and refuses others, naming digits", {
  d <- cvplot_data()
  cv <- cvplot_fit(d, num_lambdas_sparsity = 5, num_lambdas_diversity = 3)
  path <- quorvex(d$x, d$y, num_models = 2, num_lambdas_sparsity = 3)
  for (fit in list(cv, path)) {
    for (digits in list("a", 0, NA, 23, 2.5, c(3, 4), NULL))
      expect_error(capture.output(print(fit, digits = digits)),
                   "^digits must be a single whole number from 1 to 22, got ",
                   info = paste(class(fit), deparse(digits)))
    # Fewer digits show fewer digits.
    expect_false(identical(capture.output(print(fit, digits = 1)),
                           capture.output(print(fit, digits = 22))))
  }
})

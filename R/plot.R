# The plot methods users call (plot.cv.quorvex, plot.quorvex), the dispatcher
# draw_fit that lays out the pictures, and the helpers several pictures share
# (graphical parameters, titles, log axes, error bars, line labels). Each
# picture is drawn in its own file: plot_cv.R, plot_diversity.R,
# plot_usage.R and plot_paths.R.

#' Plot an ensemble fit
#'
#' For a cross-validated fit the default is the cross-validation curve, as
#' \code{plot} of a \code{cv.glmnet} fit draws it: \code{"cv"} shows the
#' cross-validated mean squared error (\code{cvm}, red dots) with error bars
#' of one standard error (\code{cvm} plus and minus \code{cvsd}) against the
#' log of the sparsity penalty, at the chosen diversity penalty, with dotted
#' lines at \code{lambda.min} and \code{lambda.1se} and the number of
#' variables in use (by at least one model) on top; the lines are labelled
#' "min" and "1se" inside the top of the plot ("min = 1se" when they are
#' one). The title gives the folds (and splits) and the diversity penalty.
#' The curve the choice was weighed against is drawn beside it as a dashed
#' grey line, named in a legend (\code{lasso}): the lasso's on the same
#' folds when a diversity penalty was kept, the refused diverse curve when
#' the fit fell back to the lasso.
#' With several values of \code{alpha}, the other candidates' curves are drawn
#' along their own grids (dash-dotted, their minima marked x) and named in the legend.
#' The error axis is on a log scale when the error bars span more than a
#' factor of 30 (\code{log = "y"} or \code{log = ""} decide it).
#' \code{"diversity"} shows the cross-validations along the diversity
#' penalty, one curve per pass of the alternation between the two
#' penalties, against the diversity penalty on a log scale: the last pass as
#' the curve above (red dots, error bars), the earlier ones as lines with
#' open symbols drawn over it, and a legend giving the sparsity penalty of
#' each pass when there are several. Its grid starts with 0, drawn at the
#' left end beyond a break in the axis. A diversity step only proposes a
#' penalty: the curve along the sparsity penalty at the proposed one decides,
#' against the curve without diversity (see \code{\link{cv.quorvex}}), so the
#' chosen penalty, marked by a dashed line, may come from an earlier pass or
#' be 0; a proposed penalty that the choice refused is marked by a dotted
#' line, labelled "refused". A step that stopped once its error had risen
#' past its minimum holds fewer values than its grid; a line under the title
#' says after how many it stopped.
#'
#' The other two pictures describe the fitted ensemble, and are the default
#' for a \code{"quorvex"} fit, side by side. \code{"usage"}: a map with one
#' row per variable and one column per model, a cell coloured where the
#' model uses the variable (blue for a positive, red for a negative
#' standardised coefficient, darker for a larger one, as the legend below
#' the map shows; grey where the coefficient is zero), with the number of
#' variables of each model on top. Only the variables some model uses are
#' shown (all of them when there are at most 20); when more are used than
#' the device has room for, those used by the most models (then with the
#' largest average standardised coefficient) are shown and the title says
#' how many. Their order is set by \code{usage_order}. Where the rows are
#' too many for a label each at a readable size, every few rows are
#' labelled (with a tick). \code{usage_rows = "all"} shows every variable
#' in use (a message then gives the device height at which each row is
#' readable, when the device is shorter). A map with no variable in use
#' says so; the title of a map whose models are all alike says that the fit
#' is a lasso (or elastic net). A cross-validated fit shows the map at
#' \code{lambda.min}.
#' \code{"paths"}: the coefficient paths of the averaged model, or of model
#' \code{model}, standardised (coefficient times \code{sd(x) / sd(y)}), with
#' the number of variables in use on top; the largest few paths are coloured
#' and labelled, the others drawn in grey. Dashed lines mark
#' \code{lambda.min} and \code{lambda.1se} of a cross-validated fit
#' (labelled "min" and "1se"), or the penalty \code{s} of a \code{"quorvex"}
#' fit.
#'
#' Several pictures are drawn side by side, or two by two when there are
#' more than two and the device is not much wider than high; the device's
#' layout, text size and margins are restored afterwards. A single picture
#' leaves the device on its coordinates, so that \code{abline},
#' \code{points} or \code{legend} can add to it.
#'
#' @param x A fit from \code{\link{cv.quorvex}} or \code{\link{quorvex}}.
#' @param which Which pictures, one or more of \code{"cv"},
#'   \code{"diversity"}, \code{"usage"} and \code{"paths"} for a
#'   cross-validated fit (default \code{"cv"}, as glmnet);
#'   \code{"usage"}, \code{"paths"} or both for a \code{"quorvex"} fit.
#' @param s For a \code{"quorvex"} fit, the grid value shown in the usage
#'   map and marked on the paths; \code{NULL} for the smallest penalty of
#'   the grid. (A \code{"quorvex"} fit holds no choice: for the
#'   cross-validated one, plot the \code{"cv.quorvex"} fit with
#'   \code{which = c("usage", "paths")}.)
#' @param xvar What the paths are drawn against, as in glmnet:
#'   \code{"lambda"} (the log of the penalty that runs along the grid, or
#'   one step per grid value when the grid holds a zero), \code{"norm"} (the
#'   L1 norm of the plotted coefficients) or \code{"dev"} (the fraction of
#'   the deviance the ensemble explains). glmnet's default is \code{"norm"};
#'   ours is \code{"lambda"}.
#' @param label \code{TRUE} to label the largest paths with their variable
#'   names (glmnet's default is \code{FALSE}).
#' @param sign.lambda As in glmnet: 1 to draw the cross-validation curve
#'   against \code{log(lambda_sparsity)}, -1 against its negative (the
#'   largest penalty, and the fewest variables, on the left).
#' @param model \code{NULL} for the paths of the averaged model, or the
#'   number of one model (1 to G) for its paths.
#' @param usage_order The order of the rows of the usage map:
#'   \code{"columns"} the order of the columns of \code{x} (for ordered
#'   variables such as the wavelengths of a spectrum), \code{"use"} by the
#'   number of models that use a variable and then by the size of its
#'   average standardised coefficient, \code{"auto"} (the default) the
#'   columns' order when every column name carries a number and the numbers
#'   increase (or decrease) along the columns ("900 nm", "902 nm", ..., or
#'   the names V1, V2, ... given to unnamed columns), else by use.
#' @param usage_rows How many variables the usage map shows: \code{NULL}
#'   (the default) as many as the device has room for, \code{"all"} every
#'   one in use, or a number (at most that many, in the order above).
#' @param lasso For the cross-validation curve: \code{TRUE} to draw the curve
#'   the choice was weighed against (the lasso's, or the refused diverse
#'   one), \code{FALSE} not to; \code{NULL} (the default) draws it whenever
#'   the search made that comparison.
#' @param ... Graphical parameters, as glmnet's plots take them:
#'   \code{xlim}, \code{ylim}, \code{main}, \code{xlab} and \code{ylab} for
#'   every picture (\code{xlim} on the scale of the x axis drawn, so
#'   \code{log(lambda_sparsity)} for the curve and the paths; not for the
#'   diversity search and the usage map), \code{log} (\code{"y"} or
#'   \code{""}) for the error axis, \code{col}, \code{pch} and \code{cex}
#'   for the points of the curves (\code{col} gives the colours of the paths,
#'   one per variable, and \code{cex} scales the labels of the usage map and
#'   of the paths); others (such as \code{lwd}, \code{las} or
#'   \code{cex.axis}) go to the call that draws the frame.
#' @return \code{x}, invisibly.
#' @examples
#' x <- as.matrix(mtcars[, -1]); y <- mtcars$mpg
#' set.seed(1)
#' fit <- cv.quorvex(x, y, num_models = 3, num_folds = 4,
#'                   num_lambdas_sparsity = 20, num_lambdas_diversity = 20)
#' plot(fit)
#' plot(fit, ylim = c(4, 40), log = "y", main = "mtcars")
#' plot(fit, which = "diversity")
#' plot(fit, which = c("usage", "paths"))
#' plot(fit, which = "paths", model = 2, xvar = "norm")
#' @export
plot.cv.quorvex <- function(x, which = "cv", xvar = c("lambda", "norm", "dev"),
                            label = TRUE, sign.lambda = 1, model = NULL,
                            usage_order = c("auto", "columns", "use"), usage_rows = NULL,
                            lasso = NULL, ...) {
  pictures <- c("cv", "diversity", "usage", "paths")
  if (!is.character(which) || length(which) == 0 || anyNA(which) || !all(which %in% pictures))
    abort('which must be one or more of "cv", "diversity", "usage" and "paths", got ',
          describe(which))
  if (!is.numeric(sign.lambda) || length(sign.lambda) != 1 || !sign.lambda %in% c(-1, 1))
    abort("sign.lambda must be 1 or -1, got ", describe(sign.lambda))
  if (!is.null(lasso)) lasso <- check_flag(lasso, "lasso")
  marks <- unique(c(x$index_opt, one_se_index(x)))
  draw_fit(x$fit, marks, which, xvar, label, model, usage_order, usage_rows, list(...),
           cv = x, sign.lambda = sign.lambda, lasso = lasso)
  invisible(x)
}

#' @rdname plot.cv.quorvex
#' @export
plot.quorvex <- function(x, which = c("usage", "paths"), s = NULL,
                         xvar = c("lambda", "norm", "dev"), label = TRUE, model = NULL,
                         usage_order = c("auto", "columns", "use"), usage_rows = NULL, ...) {
  if (!is.character(which) || length(which) == 0 || anyNA(which) ||
      !all(which %in% c("usage", "paths")))
    abort('which must be "usage", "paths" or both, got ', describe(which),
          if (is.character(which) && any(which %in% c("cv", "diversity")))
            ' ("cv" and "diversity" need a fit from cv.quorvex)')
  position <- if (is.null(s)) 1L else plot_position(x, s)
  draw_fit(x, position, which, xvar, label, model, usage_order, usage_rows, list(...))
  invisible(x)
}

# The grid position of lambda.1se of a cross-validated fit.
one_se_index <- function(cv) {
  which.min(abs(log(pmax(cv$lambdas_sparsity, .Machine$double.xmin)) -
                  log(max(cv$lambda.1se, .Machine$double.xmin))))
}

# `which` is checked by the callers; `marks` are the grid positions the usage
# map shows (the first) and the paths mark; `dots` the user's graphical
# parameters; `cv` the cross-validated fit for the pictures "cv" and
# "diversity".
draw_fit <- function(fit, marks, which, xvar, label, model, usage_order, usage_rows, dots,
                     cv = NULL, sign.lambda = 1, lasso = NULL) {
  which <- unique(which)
  if (identical(xvar, c("lambda", "norm", "dev"))) xvar <- "lambda"
  if (!is.character(xvar) || length(xvar) != 1 || !xvar %in% c("lambda", "norm", "dev"))
    abort('xvar must be "lambda", "norm" or "dev", got ', describe(xvar))
  label <- check_flag(label, "label")
  if (!is.null(model)) model <- check_count(model, "model", 1, fit$num_models)
  if (identical(usage_order, c("auto", "columns", "use"))) usage_order <- "auto"
  if (!is.character(usage_order) || length(usage_order) != 1 ||
      !usage_order %in% c("auto", "columns", "use"))
    abort('usage_order must be "auto", "columns" or "use", got ', describe(usage_order))
  if (!is.null(usage_rows) && !identical(usage_rows, "all")) {
    if (!is.numeric(usage_rows) || length(usage_rows) != 1 || !is.finite(usage_rows) ||
        usage_rows != round(usage_rows) || usage_rows < 1)
      abort('usage_rows must be NULL, "all" or a whole number of at least 1, got ',
            describe(usage_rows))
  }
  check_log(dots$log)
  k <- length(which)
  if (k > 1) {
    # Several pictures: the device's layout and text size come back after.
    old <- graphics::par(c("mfrow", "cex", "mar"))
    on.exit(graphics::par(old))
    fin <- graphics::par("fin")
    wide <- k == 2 || fin[1] >= 1.8 * fin[2]
    graphics::par(mfrow = if (wide) c(1, k) else c(2, 2))
    # Smaller text, and so margins, where the panels are small.
    small <- min(graphics::par("fin") / c(3, 2.5))
    if (small < 1) graphics::par(cex = graphics::par("cex") * max(0.5, small))
  }
  standardised <- if (any(c("usage", "paths") %in% which)) standardised_betas(fit)
  for (picture in which) switch(picture,
    cv = draw_cv_curve(cv, sign.lambda, dots, lasso),
    diversity = draw_diversity(cv, dots),
    usage = {
      shown <- matrix(standardised[, , marks[1]], nrow = dim(standardised)[1])
      draw_usage(shown, fit$names, usage_order, dots, at = if (!is.null(cv)) "lambda.min",
                 shown_rows = usage_rows, note = collapse_note(shown, fit$alpha))
    },
    paths = draw_paths(fit, standardised, marks, xvar, label, model, dots,
                       mark_labels = if (!is.null(cv)) cv_mark_labels(marks)))
}

# Names of the marked positions of a cross-validated fit's paths.
cv_mark_labels <- function(marks) if (length(marks) == 1) "min = 1se" else c("min", "1se")

# The user's value of the graphical parameter `name`, or `default`.
user_value <- function(dots, name, default) {
  if (is.null(dots[[name]])) default else dots[[name]]
}

# The user's graphical parameters other than `handled`, for the call that
# draws the frame of a picture.
other_parameters <- function(dots, handled) dots[setdiff(names(dots), handled)]

# An axis title: the user's (`name` of dots) or the fitted default.
axis_title <- function(dots, name, default, side) {
  given <- dots[[name]]
  if (!is.null(given)) {
    graphics::title(xlab = if (side == 1) given, ylab = if (side == 2) given, line = 2.5)
  } else {
    room <- graphics::par("pin")[if (side == 1) 1 else 2]
    cex <- fitting_cex(default, room, largest = 1)
    if (side == 1) graphics::title(xlab = default, line = 2.5, cex.lab = cex)
    else graphics::title(ylab = default, line = 2.5, cex.lab = cex)
  }
}

# The main title: the user's, or the fitted default (`draw` draws it).
main_title <- function(dots, draw) {
  if (!is.null(dots$main)) graphics::title(main = dots$main, line = 1.5)
  else draw()
}

check_log <- function(log) {
  if (!is.null(log) && !(is.character(log) && length(log) == 1 && log %in% c("", "y")))
    abort('log must be "y" (a log scale of the error) or "" (a linear one), got ',
          describe(log))
}

# Whether the error axis is on a log scale: as the user says (log = "y" or
# ""), else when every error is positive and the bars span more than a
# factor of 30, where a linear axis would flatten the part that matters.
error_on_log <- function(log, cvm, cvsd) {
  if (!is.null(log)) return(identical(log, "y"))
  cvsd[!is.finite(cvsd)] <- 0
  top <- cvm + cvsd
  ok <- is.finite(cvm) & is.finite(top)
  any(ok) && all(cvm[ok] > 0) && max(top[ok]) > 30 * min(cvm[ok])
}

# An axis on a log scale with plain numbers (0.5, 5, 50) at R's ticks.
log_axis <- function(side) {
  ticks <- graphics::axTicks(side)
  graphics::axis(side, at = ticks, labels = vapply(ticks, function(v)
    format(signif(v, 3), scientific = v < 1e-4 || v >= 1e6, drop0trailing = TRUE), ""))
}

# The lower ends of error bars on a log axis: at least a tenth of the point.
log_floor <- function(lo, cvm) pmax(lo, cvm / 10)

# Numbers of variables in use (by at least one model) along the grid.
variables_in_use <- function(fit) colSums(models_using(fit) >= 1)

# `numbers` in the top margin at positions `at`, those far enough apart not
# to overlap (greedily from the last position down).
top_numbers <- function(at, numbers, cex = 0.8) {
  width <- graphics::strwidth(format(max(numbers)), cex = cex)
  ticks <- integer(0)
  for (k in rev(seq_along(at))) {
    if (all(abs(at[k] - at[ticks]) > 2 * width)) ticks <- c(ticks, k)
  }
  graphics::mtext(numbers[ticks], side = 3, at = at[ticks], line = 0.2, cex = cex)
}

# Error bars from lo to hi at `at`, with whiskers as wide as the points are
# apart (at most 1% of the plot width).
error_bars <- function(at, lo, hi, col) {
  usr <- graphics::par("usr")
  spacing <- if (length(at) > 1) min(diff(sort(unique(at))), Inf) else Inf
  half <- min(0.4 * spacing, 0.005 * diff(usr[1:2]))
  graphics::segments(at, lo, at, hi, col = col)
  graphics::segments(at - half, lo, at + half, lo, col = col)
  graphics::segments(at - half, hi, at + half, hi, col = col)
}

# Limits of the error bars that are finite; c(0, 1) when there are none.
# On a log axis the lower ends are those drawn (log_floor).
bar_limits <- function(cvm, cvsd, on_log = FALSE) {
  cvsd[!is.finite(cvsd)] <- 0
  lo <- cvm - cvsd
  if (on_log) lo <- log_floor(lo, cvm)
  ends <- c(lo, cvm + cvsd)
  if (on_log) ends <- ends[ends > 0]
  ends <- ends[is.finite(ends)]
  if (length(ends) == 0) return(c(0, 1))
  limits <- range(ends)
  # A range the axis cannot divide (none, or one of a few units of the last
  # place, as errors of y near the double range's floor give) is widened.
  if (!(diff(limits) > 1e-12 * max(abs(limits))) || max(abs(limits)) < 1e-290)
    limits <- if (on_log) limits * c(0.9, 1.1)
              else limits + c(-0.5, 0.5) * max(1, abs(limits[1]) * 0.1)
  limits
}

widened <- function(limits) if (diff(limits) == 0) limits + c(-0.5, 0.5) else limits

# Text for a penalty.
penalty_text <- function(v) format(signif(v, 3))

# The top of the plot region in user coordinates, and the position of a
# height `h` below it (on a log axis too).
below_top <- function(h) {
  usr <- graphics::par("usr")
  y <- usr[4] - h
  if (graphics::par("ylog")) 10^y else y
}

# Labels of vertical lines at `at`, inside the top of the plot on the
# `side` ("left" or "right") of their line, or on the other side where the
# plot has no room; a label that would overlap the one before goes a line
# lower.
line_labels <- function(at, labels, side, cex = 0.8) {
  usr <- graphics::par("usr")
  gap <- graphics::strwidth("m", cex = cex) * 0.4
  width <- graphics::strwidth(labels, cex = cex) + gap
  # In the units of usr (log10 units on a log axis).
  height <- graphics::strheight("M", cex = cex, units = "inches") *
    diff(usr[3:4]) / graphics::par("pin")[2]
  side <- rep_len(side, length(at))
  side[side == "left" & at - width < usr[1]] <- "right"
  side[side == "right" & at + width > usr[2]] <- "left"
  left <- ifelse(side == "left", at - width, at)
  drop <- rep(0.9 * height, length(at))
  for (i in seq_along(at)[-1]) {
    if (left[i] < left[i - 1] + width[i - 1] && left[i - 1] < left[i] + width[i])
      drop[i] <- drop[i - 1] + 1.5 * height
  }
  for (i in seq_along(at)) {
    left_side <- side[i] == "left"
    graphics::text(if (left_side) at[i] - gap / 2 else at[i] + gap / 2, below_top(drop[i]),
                   labels[i], adj = c(if (left_side) 1 else 0, 0.5), cex = cex)
  }
}

# The largest character size, at most `largest`, at which every one of
# `labels` fits in `room` inches (and a line of text in `height` inches).
fitting_cex <- function(labels, room, height = Inf, largest = 1) {
  wide <- max(graphics::strwidth(labels, units = "inches", cex = 1), 1e-3)
  tall <- graphics::par("csi")
  min(largest, room / wide, height / tall)
}

# A title shrunk to fit the figure region: it is centred over the plot
# region, so it has twice the smaller of the two distances from the centre
# of the plot region to the edges of the figure.
fitted_title <- function(text, line) {
  graphics::title(main = text, line = line, cex.main = title_cex(text))
}

title_cex <- function(text) {
  mai <- graphics::par("mai")
  pin <- graphics::par("pin")
  room <- 2 * (min(mai[2], mai[4]) + pin[1] / 2) - 0.1
  wide <- graphics::strwidth(text, units = "inches", cex = 1, font = 2)
  min(1.2, room / wide)
}

# A title of two parts: on one line where it fits at the size of the axis
# titles or larger, else on two.
fitted_title_parts <- function(first, second, line) {
  whole <- paste0(first, ", ", second)
  if (title_cex(whole) >= 1) return(fitted_title(whole, line))
  cex <- min(title_cex(first), title_cex(second))
  graphics::title(main = first, line = line + 1.1 * cex, cex.main = cex)
  graphics::title(main = second, line = line, cex.main = cex)
}

# Standardised coefficients, beta * sd(x) / sd(y), comparable across
# variables; computed through the powers of two of the fit, so that the ratio
# of the standard deviations cannot overflow.
standardised_betas <- function(fit) {
  keep <- fit$keep
  ratio <- numeric(length(keep))
  ratio[keep] <- times_power_of_two(fit$x_sds[keep], -fit$x_exponents) /
    times_power_of_two(fit$y_sd, -fit$y_exponent)
  shift <- numeric(length(keep))
  shift[keep] <- fit$x_exponents - fit$y_exponent
  out <- dense_betas(fit)
  for (j in which(keep)) out[j, , ] <- times_power_of_two(out[j, , ], shift[j]) * ratio[j]
  out[!keep, , ] <- 0
  out
}

# The grid position of the value s of a "quorvex" fit: plots show fitted grid
# values only.
plot_position <- function(fit, s) {
  if (!is.numeric(s) || length(s) != 1)
    abort("s must be a single value of the ", fit$path, " penalty grid of the fit, got ",
          describe(s))
  where <- grid_locations(fit, s)
  if (where$lower != where$upper)
    abort("s must be a value of the ", fit$path, " penalty grid of the fit (the plots show ",
          "fitted grid values), got ", format(s))
  where$lower
}

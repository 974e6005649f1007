#' Plot an ensemble fit
#'
#' Two pictures, side by side by default. \code{"usage"}: a map with one row
#' per variable and one column per model, a cell coloured where the model
#' uses the variable (blue for a positive, red for a negative standardised
#' coefficient, darker for a larger one, as the legend below the map shows;
#' grey where the coefficient is zero), with the number of variables of each
#' model on top. Only the variables some model uses are shown (all of them
#' when there are at most 20), ordered by the number of models that use them
#' and then by the size of their average standardised coefficient; when more
#' are used than the device has room for, the first of them in that order
#' are shown and the title says how many. \code{"paths"}: the coefficient
#' paths of the averaged model, standardised (coefficient times
#' \code{sd(x) / sd(y)}), with the number of variables in use on top and a
#' dashed line at the penalty of the usage map; the largest few paths are
#' coloured and labelled, the others drawn in grey.
#'
#' @param x A fit from \code{\link{cv.quorvex}} or \code{\link{quorvex}}.
#' @param which Which pictures: \code{"usage"}, \code{"paths"} or both.
#' @param s For a \code{"quorvex"} fit, the grid value shown in the usage
#'   map and marked on the paths; \code{NULL} for the smallest. A
#'   cross-validated fit shows its chosen penalties.
#' @param xvar What the paths are drawn against, as in glmnet:
#'   \code{"lambda"} (the log of the penalty that runs along the grid, or
#'   one step per grid value when the grid holds a zero), \code{"norm"} (the
#'   L1 norm of the plotted coefficients) or \code{"dev"} (the fraction of
#'   the deviance explained). glmnet's default is \code{"norm"}; ours is
#'   \code{"lambda"}.
#' @param label \code{TRUE} to label the largest paths with their variable
#'   names (glmnet's default is \code{FALSE}).
#' @param ... Further graphical parameters passed to \code{matplot} for the
#'   paths.
#' @return \code{x}, invisibly.
#' @examples
#' x <- as.matrix(mtcars[, -1]); y <- mtcars$mpg
#' set.seed(1)
#' fit <- cv.quorvex(x, y, num_models = 3, num_folds = 4,
#'                   num_lambdas_sparsity = 20, num_lambdas_diversity = 20)
#' plot(fit)
#' plot(fit, which = "paths", xvar = "norm")
#' @export
plot.cv.quorvex <- function(x, which = c("usage", "paths"), xvar = c("lambda", "norm", "dev"),
                            label = TRUE, ...) {
  draw_fit(x$fit, x$index_opt, which, xvar, label, ...)
  invisible(x)
}

#' @rdname plot.cv.quorvex
#' @export
plot.quorvex <- function(x, which = c("usage", "paths"), s = NULL,
                         xvar = c("lambda", "norm", "dev"), label = TRUE, ...) {
  position <- if (is.null(s)) 1L else plot_position(x, s)
  draw_fit(x, position, which, xvar, label, ...)
  invisible(x)
}

draw_fit <- function(fit, position, which, xvar, label, ...) {
  if (!is.character(which) || length(which) == 0 || !all(which %in% c("usage", "paths")))
    abort('which must be "usage", "paths" or both, got ', describe(which))
  which <- unique(which)
  if (identical(xvar, c("lambda", "norm", "dev"))) xvar <- "lambda"
  if (!is.character(xvar) || length(xvar) != 1 || !xvar %in% c("lambda", "norm", "dev"))
    abort('xvar must be "lambda", "norm" or "dev", got ', describe(xvar))
  label <- check_flag(label, "label")
  standardised <- standardised_betas(fit)
  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  if (length(which) == 2) graphics::par(mfrow = c(1, 2))
  if ("usage" %in% which)
    draw_usage(matrix(standardised[, , position], nrow = dim(standardised)[1]), fit$names)
  if ("paths" %in% which)
    draw_paths(fit, standardised, position, xvar, label, ...)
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
  mai <- graphics::par("mai")
  pin <- graphics::par("pin")
  room <- 2 * (min(mai[2], mai[4]) + pin[1] / 2) - 0.1
  wide <- graphics::strwidth(text, units = "inches", cex = 1, font = 2)
  graphics::title(main = text, line = line, cex.main = min(1.2, room / wide))
}

# The rows of the usage map, in order: variables some model uses (all of
# them when there are at most `few`), by the number of models that use them
# and then by the size of their average coefficient, at most `room` of them.
usage_rows <- function(b, few = 20, room = Inf) {
  count <- rowSums(b != 0)
  size <- rowMeans(abs(b))
  candidates <- if (nrow(b) <= few) seq_len(nrow(b)) else which(count > 0)
  ordered <- candidates[order(-count[candidates], -size[candidates])]
  utils::head(ordered, room)
}

draw_usage <- function(b, names) {
  p <- nrow(b); G <- ncol(b)
  top <- max(abs(b))
  if (top == 0) top <- 1
  shades <- 8
  reds <- grDevices::colorRampPalette(c("#67001F", "#F4A582"))(shades)
  blues <- grDevices::colorRampPalette(c("#92C5DE", "#053061"))(shades)
  breaks <- seq(-top, top, length.out = 2 * shades + 1)
  # Margins in lines: bottom for model numbers, axis title and the legend.
  graphics::par(mar = c(6.2, 4, 4, 1))
  height <- graphics::par("pin")[2]
  # At least 0.6 of the base character height per row.
  room <- max(1, floor(height / (0.6 * graphics::par("csi"))))
  rows <- usage_rows(b, room = room)
  used <- sum(rowSums(b != 0) > 0)
  k <- length(rows)
  row_cex <- min(0.9, 0.9 * height / k / graphics::par("csi"))
  left <- max(graphics::strwidth(names[rows], units = "inches", cex = row_cex)) + 0.2
  graphics::par(mai = c(graphics::par("mai")[1], min(left, 0.45 * graphics::par("fin")[1]),
                        graphics::par("mai")[3:4]))
  shown <- b[rev(rows), , drop = FALSE]
  coloured <- shown
  coloured[shown == 0] <- NA
  graphics::image(seq_len(G), seq_len(k), t(coloured), col = c(reds, blues), breaks = breaks,
                  axes = FALSE, xlab = "", ylab = "", xlim = c(0.5, G + 0.5),
                  ylim = c(0.5, k + 0.5))
  zero <- which(t(shown) == 0, arr.ind = TRUE)
  if (nrow(zero) > 0)
    graphics::rect(zero[, 1] - 0.5, zero[, 2] - 0.5, zero[, 1] + 0.5, zero[, 2] + 0.5,
                   col = "grey92", border = NA)
  if (k > 1 && k <= 60) graphics::abline(h = seq_len(k - 1) + 0.5, col = "white")
  if (G > 1) graphics::abline(v = seq_len(G - 1) + 0.5, col = "white")
  graphics::rect(0.5, 0.5, G + 0.5, k + 0.5, col = NA, border = "grey60")
  # Every model labelled: numbers and counts at a size that fits a column.
  column <- graphics::par("pin")[1] / G
  model_cex <- fitting_cex(c(as.character(G), "000"), 0.9 * column, largest = 0.9)
  graphics::mtext(seq_len(G), side = 1, at = seq_len(G), line = 0.3, cex = model_cex)
  graphics::mtext("model", side = 1, line = 1.3, cex = 0.9)
  graphics::mtext(colSums(b != 0), side = 3, at = seq_len(G), line = 0.2, cex = model_cex)
  graphics::mtext(names[rev(rows)], side = 2, at = seq_len(k), line = 0.3, las = 1,
                  cex = row_cex)
  title <- if (used > k && p > 20) sprintf("Variables in each model (%d of %d used)", k, used)
           else "Variables in each model"
  fitted_title(title, line = 1.5)
  draw_shading_legend(c(reds, blues), top, G)
}

# The colour scale under the map: standardised coefficient from -top to top.
draw_shading_legend <- function(colours, top, G) {
  usr <- graphics::par("usr")
  inch_y <- diff(usr[3:4]) / graphics::par("pin")[2]
  y_top <- usr[3] - 2.6 * graphics::par("csi") * inch_y
  y_bottom <- y_top - 0.12 * inch_y
  x <- seq(usr[1], usr[2], length.out = length(colours) + 1)
  graphics::rect(x[-length(x)], y_bottom, x[-1], y_top, col = colours, border = NA, xpd = NA)
  graphics::rect(usr[1], y_bottom, usr[2], y_top, col = NA, border = "grey60", xpd = NA)
  ticks <- signif(c(-top, 0, top), 2)
  graphics::text(c(usr[1], mean(usr[1:2]), usr[2]), y_bottom, format(ticks), pos = 1,
                 cex = 0.7, xpd = NA, offset = 0.25)
  graphics::text(mean(usr[1:2]), y_bottom - 1.1 * graphics::par("csi") * inch_y,
                 "standardised coefficient", cex = 0.7, xpd = NA)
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
  out <- fit$betas
  for (j in which(keep)) out[j, , ] <- times_power_of_two(out[j, , ], shift[j]) * ratio[j]
  out[!keep, , ] <- 0
  out
}

# (No argument name starts with "s", which plot.cv.quorvex passes on in ...)
draw_paths <- function(fit, coef_std, marked, xvar, label, ...) {
  standardised <- coef_std
  position <- marked
  averaged <- model_average(standardised)
  lambdas <- fit$lambdas
  on_log <- all(lambdas > 0)
  at <- switch(xvar,
    lambda = if (on_log) log(lambdas) else seq_along(lambdas),
    norm = colSums(abs(averaged)),
    dev = fit$dev_ratio)
  xlab <- switch(xvar,
    lambda = if (on_log) paste0("log(lambda_", fit$path, ")")
             else paste0("lambda_", fit$path, " (one step per grid value)"),
    norm = "L1 norm of the standardised coefficients",
    dev = "fraction of deviance explained")
  # The end of the paths where the coefficients are largest; labels go there.
  big_end <- which.max(colSums(abs(averaged)))
  labelled <- integer(0)
  if (label) {
    size <- abs(averaged[, big_end])
    few <- max(1, min(8, floor(graphics::par("pin")[2] / (2 * graphics::par("csi") * 0.7))))
    labelled <- utils::head(order(-size)[size[order(-size)] > 0], few)
  }
  palette <- grDevices::hcl.colors(max(3, length(labelled)), "Dark 3")
  colours <- rep("grey70", nrow(averaged))
  if (!label) {
    order_size <- order(-abs(averaged[, big_end]))
    colours[utils::head(order_size, 8)] <- grDevices::hcl.colors(8, "Dark 3")[
      seq_len(min(8, nrow(averaged)))]
  }
  colours[labelled] <- palette[seq_along(labelled)]
  range_x <- range(at)
  if (diff(range_x) == 0) range_x <- range_x + c(-0.5, 0.5)
  # Room for the labels beyond the end of the paths they name.
  on_right <- at[big_end] >= mean(range_x)
  graphics::par(mar = c(4, 4, 4, 1))
  label_cex <- 0.7
  label_width <- if (length(labelled))
    max(graphics::strwidth(fit$names[labelled], units = "inches", cex = label_cex)) + 0.1 else 0
  share <- min(0.4, label_width / graphics::par("pin")[1])
  extra <- diff(range_x) * share / (1 - share)
  xlim <- if (on_right) c(range_x[1], range_x[2] + extra) else c(range_x[1] - extra, range_x[2])
  order_draw <- c(setdiff(seq_len(nrow(averaged)), labelled), rev(labelled))
  ylab <- "standardised coefficient (average of models)"
  graphics::matplot(at, t(averaged[order_draw, , drop = FALSE]),
                    type = if (length(at) > 1) "l" else "p", lty = 1, pch = 19,
                    col = colours[order_draw], xlab = "", ylab = "", xaxt = "n",
                    xlim = xlim, ...)
  graphics::title(xlab = xlab, line = 2.5,
                  cex.lab = fitting_cex(xlab, graphics::par("pin")[1], largest = 1))
  graphics::title(ylab = ylab, line = 2.5,
                  cex.lab = fitting_cex(ylab, graphics::par("pin")[2], largest = 1))
  if (xvar == "lambda" && !on_log)
    graphics::axis(1, at = at, labels = format(signif(lambdas, 2)))
  else graphics::axis(1)
  graphics::abline(h = 0, col = "grey70")
  graphics::abline(v = at[position], lty = 2)
  # Variables in use on top, at grid points far enough apart for their
  # numbers not to overlap (greedily from the largest penalty down).
  in_use <- apply(fit$betas != 0, 3, function(u) sum(rowSums(u) >= 1))
  count_width <- graphics::strwidth(format(max(in_use)), cex = 0.8)
  ticks <- integer(0)
  for (k in rev(seq_along(at))) {
    if (all(abs(at[k] - at[ticks]) > 2 * count_width)) ticks <- c(ticks, k)
  }
  graphics::mtext(in_use[ticks], side = 3, at = at[ticks], line = 0.2, cex = 0.8)
  if (length(labelled)) {
    heights <- spread_labels(averaged[labelled, big_end],
                             1.5 * label_cex * graphics::strheight("M", cex = 1),
                             graphics::par("usr")[3:4])
    x0 <- at[big_end]
    gap <- extra * 0.05
    x1 <- if (on_right) x0 + gap else x0 - gap
    graphics::segments(x0, averaged[labelled, big_end], x1, heights,
                       col = colours[labelled], lwd = 0.7)
    graphics::text(x1, heights, fit$names[labelled], pos = if (on_right) 4 else 2,
                   offset = 0.1, cex = label_cex, col = colours[labelled])
  }
  fitted_title("Coefficient paths", line = 1.5)
}

# Label heights near `y` at least `gap` apart and inside `limits`.
spread_labels <- function(y, gap, limits) {
  o <- order(y)
  v <- y[o]
  if (length(v) > 1) for (i in 2:length(v)) v[i] <- max(v[i], v[i - 1] + gap)
  overflow <- v[length(v)] - (limits[2] - gap / 2)
  if (overflow > 0) v <- v - overflow
  if (length(v) > 1) for (i in (length(v) - 1):1) v[i] <- min(v[i], v[i + 1] - gap)
  out <- numeric(length(y))
  out[o] <- v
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

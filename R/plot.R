#' Plot an ensemble fit
#'
#' Two pictures, side by side by default. \code{"usage"}: a grid with one
#' row per variable and one column per model, a cell coloured where the model
#' uses the variable (blue for a positive, red for a negative coefficient,
#' darker for a larger standardised coefficient; grey where the coefficient is
#' zero), with the number of variables of each model on top. \code{"paths"}:
#' the coefficient paths of the averaged model, standardised (coefficient
#' times \code{sd(x) / sd(y)}), against the log of the penalty that runs along
#' the grid, with the number of variables in use on top and a dashed line at
#' the penalty of the usage picture.
#'
#' @param x A fit from \code{\link{cv.quorvex}} or \code{\link{quorvex}}.
#' @param which Which pictures: \code{"usage"}, \code{"paths"} or both.
#' @param s For a \code{"quorvex"} fit, the grid value shown in the usage
#'   picture and marked on the paths; \code{NULL} for the smallest. A
#'   cross-validated fit shows its chosen penalties.
#' @param ... Further graphical parameters passed to the plotting functions.
#' @return \code{x}, invisibly.
#' @examples
#' x <- as.matrix(mtcars[, -1]); y <- mtcars$mpg
#' set.seed(1)
#' fit <- cv.quorvex(x, y, num_models = 3, num_folds = 4,
#'                   num_lambdas_sparsity = 20, num_lambdas_diversity = 20)
#' plot(fit)
#' plot(fit, which = "paths")
#' @export
plot.cv.quorvex <- function(x, which = c("usage", "paths"), ...) {
  draw_fit(x$fit, x$index_opt, which, ...)
  invisible(x)
}

#' @rdname plot.cv.quorvex
#' @export
plot.quorvex <- function(x, which = c("usage", "paths"), s = NULL, ...) {
  position <- if (is.null(s)) 1L else plot_position(x, s)
  draw_fit(x, position, which, ...)
  invisible(x)
}

draw_fit <- function(fit, position, which, ...) {
  if (!is.character(which) || length(which) == 0 || !all(which %in% c("usage", "paths")))
    abort('which must be "usage", "paths" or both, got ', describe(which))
  which <- unique(which)
  # Standardised coefficients: comparable across variables.
  scale <- fit$x_sds / fit$y_sd
  standardised <- sweep(fit$betas, 1, scale, "*")
  if (length(which) == 2) {
    old <- graphics::par(mfrow = c(1, 2))
    on.exit(graphics::par(old))
  }
  if ("usage" %in% which)
    draw_usage(matrix(standardised[, , position], nrow = dim(standardised)[1]),
               fit$names, ...)
  if ("paths" %in% which)
    draw_paths(fit, standardised, position, ...)
}

draw_usage <- function(b, names, ...) {
  p <- nrow(b); G <- ncol(b)
  top <- max(abs(b))
  shades <- 8
  reds <- grDevices::colorRampPalette(c("#67001F", "#F4A582"))(shades)
  blues <- grDevices::colorRampPalette(c("#92C5DE", "#053061"))(shades)
  if (top == 0) top <- 1
  breaks <- seq(-top, top, length.out = 2 * shades + 1)
  shown <- b
  shown[b == 0] <- NA
  old <- graphics::par(mar = c(4, max(4, 0.6 * max(nchar(names)) + 1), 4, 1))
  on.exit(graphics::par(old))
  # Rows top to bottom in the column order of x.
  graphics::image(seq_len(G), seq_len(p), t(shown[rev(seq_len(p)), , drop = FALSE]),
                  col = c(reds, blues), breaks = breaks, axes = FALSE,
                  xlab = "model", ylab = "", ...)
  graphics::rect(0.5, 0.5, G + 0.5, p + 0.5, col = NA, border = "grey60")
  zero <- which(t(b[rev(seq_len(p)), , drop = FALSE]) == 0, arr.ind = TRUE)
  if (nrow(zero) > 0)
    graphics::rect(zero[, 1] - 0.5, zero[, 2] - 0.5, zero[, 1] + 0.5, zero[, 2] + 0.5,
                   col = "grey92", border = NA)
  graphics::abline(h = seq_len(p - 1) + 0.5, v = seq_len(G - 1) + 0.5, col = "white")
  graphics::axis(1, at = seq_len(G), labels = seq_len(G), tick = FALSE)
  graphics::axis(2, at = seq_len(p), labels = rev(names), las = 1, tick = FALSE)
  graphics::axis(3, at = seq_len(G), labels = colSums(b != 0), tick = FALSE, line = -0.5)
  graphics::title(main = "Variables used by each model", line = 2.5)
}

draw_paths <- function(fit, standardised, position, ...) {
  averaged <- apply(standardised, c(1, 3), mean)
  averaged <- matrix(averaged, nrow = dim(standardised)[1])
  lambdas <- fit$lambdas
  on_log <- all(lambdas > 0)
  at <- if (on_log) log(lambdas) else seq_along(lambdas)
  xlab <- if (on_log) paste0("log(lambda_", fit$path, ")")
          else paste0("lambda_", fit$path, " (one step per grid value)")
  colours <- grDevices::hcl.colors(max(2, nrow(averaged)), "Dark 3")
  graphics::matplot(at, t(averaged), type = if (length(at) > 1) "l" else "p",
                    lty = 1, pch = 19, col = colours, xlab = xlab, xaxt = "n",
                    ylab = "standardised coefficient (average of models)", ...)
  if (on_log) graphics::axis(1)
  else graphics::axis(1, at = at, labels = format(signif(lambdas, 2)))
  graphics::abline(h = 0, col = "grey70")
  graphics::abline(v = at[position], lty = 2)
  in_use <- apply(fit$betas != 0, 3, function(u) sum(rowSums(u) >= 1))
  ticks <- unique(round(seq(1, length(at), length.out = min(6, length(at)))))
  graphics::axis(3, at = at[ticks], labels = in_use[ticks], tick = FALSE, line = -0.5)
  last <- which.min(at)
  labelled <- averaged[, last] != 0
  if (any(labelled))
    graphics::text(at[last], averaged[labelled, last], fit$names[labelled], pos = 4,
                   cex = 0.7, col = colours[labelled], xpd = TRUE)
  graphics::title(main = "Coefficient paths", line = 2.5)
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

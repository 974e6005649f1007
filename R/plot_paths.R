# The coefficient paths (plot(fit, which = "paths")): the standardised
# coefficients of the averaged model, or of one model, along the grid, the
# largest few coloured and labelled.

# The paths of the averaged model, or of model `model`, with dashed lines
# at the grid positions `marked` (named by `mark_labels` when given).
draw_paths <- function(fit, coef_std, marked, xvar, label, model, dots, mark_labels = NULL) {
  averaged <- if (is.null(model)) model_average(coef_std)
              else matrix(coef_std[, model, ], nrow = dim(coef_std)[1])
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
    dev = "fraction of deviance explained (ensemble)")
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
  # The user's colours, one per variable in column order (recycled).
  if (!is.null(dots$col)) colours <- rep_len(dots$col, nrow(averaged))
  range_x <- range(at)
  if (diff(range_x) == 0) range_x <- range_x + c(-0.5, 0.5)
  # Room for the labels beyond the end of the paths they name.
  on_right <- at[big_end] >= mean(range_x)
  graphics::par(mar = c(4, 4, 4, 1))
  label_cex <- 0.7 * user_value(dots, "cex", 1)
  label_width <- if (length(labelled))
    max(graphics::strwidth(fit$names[labelled], units = "inches", cex = label_cex)) + 0.1 else 0
  share <- min(0.4, label_width / graphics::par("pin")[1])
  extra <- diff(range_x) * share / (1 - share)
  xlim <- if (on_right) c(range_x[1], range_x[2] + extra) else c(range_x[1] - extra, range_x[2])
  order_draw <- c(setdiff(seq_len(nrow(averaged)), labelled), rev(labelled))
  ylab <- if (is.null(model)) "standardised coefficient (average of models)"
          else paste0("standardised coefficient (model ", model, ")")
  handled <- c("xlim", "main", "xlab", "ylab", "col", "cex")
  do.call(graphics::matplot,
          c(list(at, t(averaged[order_draw, , drop = FALSE]),
                 type = if (length(at) > 1) "l" else "p", lty = 1, pch = 19,
                 col = colours[order_draw], xlab = "", ylab = "", xaxt = "n",
                 xlim = user_value(dots, "xlim", xlim)),
            other_parameters(dots, handled)))
  axis_title(dots, "xlab", xlab, 1)
  axis_title(dots, "ylab", ylab, 2)
  if (xvar == "lambda" && !on_log)
    graphics::axis(1, at = at, labels = format(signif(lambdas, 2)))
  else graphics::axis(1)
  graphics::abline(h = 0, col = "grey70")
  graphics::abline(v = at[marked], lty = 2)
  if (!is.null(mark_labels)) {
    toward_larger <- if (at[length(at)] >= at[1]) "right" else "left"
    sides <- if (length(marked) == 1) toward_larger
             else c(setdiff(c("left", "right"), toward_larger), toward_larger)
    line_labels(at[marked], mark_labels, sides)
  }
  # Variables in use on top, at grid points far enough apart for their
  # numbers not to overlap (greedily from the largest penalty down).
  top_numbers(at, if (is.null(model)) variables_in_use(fit)
                  else unname(Matrix::colSums(fit$beta[[model]] != 0)))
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
  main_title(dots, function()
    fitted_title(if (is.null(model)) "Coefficient paths" else paste("Coefficient paths, model", model),
                 line = 1.5))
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

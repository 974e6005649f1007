# The diversity search (plot(fit, which = "diversity")): the
# cross-validations along the diversity penalty, one curve per pass, with 0
# drawn beyond a break in the axis and the chosen penalty marked.

# The steps of the search along the diversity penalty.
diversity_steps <- function(cv) {
  Filter(function(step) identical(attr(step, "along"), "diversity"), cv$search)
}

# The diversity penalties a step proposed and the choice refused: those of
# the curves along the sparsity penalty at a positive diversity penalty that
# were not chosen.
refused_proposals <- function(cv) {
  proposed <- unlist(lapply(cv$search, function(step)
    if (identical(attr(step, "along"), "sparsity")) step$lambda_diversity[1]))
  unique(proposed[proposed > 0 & proposed != cv$lambda_diversity_opt])
}

draw_diversity <- function(cv, dots) {
  steps <- diversity_steps(cv)
  graphics::par(mar = c(4, 4, 4, 1))
  if (length(steps) == 0) {
    graphics::plot.new()
    graphics::text(0.5, 0.5, "no cross-validation along the diversity penalty", cex = 0.8)
    main_title(dots, function() fitted_title("Diversity search", line = 1.5))
    return(invisible())
  }
  # Positive penalties on a log10 scale; 0 further left, beyond a break.
  values <- unlist(lapply(steps, function(step) step$lambda_diversity))
  positive <- values[values > 0]
  span <- if (length(positive)) widened(range(log10(positive))) else c(-1, 0)
  gap <- 0.15 * diff(span)
  zero_at <- span[1] - gap
  break_at <- span[1] - gap / 2
  position <- function(v) ifelse(v > 0, log10(pmax(v, .Machine$double.xmin)), zero_at)
  cvm <- unlist(lapply(steps, function(step) step$cvm))
  cvsd <- unlist(lapply(steps, function(step) step$cvsd))
  cvsd[!is.finite(cvsd)] <- 0
  log_y <- error_on_log(dots$log, cvm, cvsd)
  handled <- c("xlim", "ylim", "log", "main", "xlab", "ylab", "col", "pch", "cex")
  do.call(graphics::plot, c(list(NA, xlim = c(zero_at, span[2]),
                                 ylim = user_value(dots, "ylim", bar_limits(cvm, cvsd, log_y)),
                                 log = if (log_y) "y" else "", xlab = "", ylab = "", xaxt = "n",
                                 yaxt = if (log_y) "n" else "s"),
                            other_parameters(dots, handled)))
  ticks <- grDevices::axisTicks(span, log = TRUE)
  ticks <- ticks[log10(ticks) >= span[1] - 1e-9 & log10(ticks) <= span[2] + 1e-9]
  graphics::axis(1, at = c(zero_at, log10(ticks)),
                 labels = c("0", formatC(ticks, format = "g", digits = 3)))
  axis_break(break_at)
  if (log_y) log_axis(2)
  axis_title(dots, "xlab", "lambda_diversity (log scale)", 1)
  axis_title(dots, "ylab", paste0(measure_name(cv), " (cross-validated",
                                  if (log_y) ", log scale", ")"), 2)
  several <- length(steps) > 1
  last <- length(steps)
  # The last pass as the curve along the sparsity penalty is drawn (red
  # dots, error bars); the ones before it in other
  # colours as lines with open symbols, drawn over it, so that passes that
  # agree show both.
  colours <- c(grDevices::hcl.colors(max(3, last - 1), "Dark 3")[seq_len(last - 1)],
               user_value(dots, "col", "red"))
  symbols <- c(rep_len(c(1, 2, 0, 5, 6), last - 1), user_value(dots, "pch", 20))
  graphics::abline(v = position(cv$lambda_diversity_opt), lty = 2)
  point_cex <- user_value(dots, "cex", 1)
  for (i in c(last, seq_len(last - 1))) {
    step <- steps[[i]]
    at <- position(step$lambda_diversity)
    sd <- step$cvsd
    sd[!is.finite(sd)] <- 0
    if (i == last) {
      lo <- step$cvm - sd
      error_bars(at, if (log_y) log_floor(lo, step$cvm) else lo, step$cvm + sd, col = "grey60")
    }
    right <- at > zero_at
    if (i < last) graphics::lines(at[right], step$cvm[right], col = colours[i], lty = 1 + i %% 3)
    graphics::points(at, step$cvm, pch = symbols[i], col = colours[i],
                     cex = point_cex * if (i == last) 1 else 1.1)
  }
  # A proposal (a diversity penalty whose curve along the sparsity penalty
  # was weighed against the lasso's) that lost: a dotted line.
  refused <- refused_proposals(cv)
  if (length(refused)) graphics::abline(v = position(refused), lty = 3, col = "grey35")
  line_labels(c(position(cv$lambda_diversity_opt), position(refused)),
              c(paste("chosen:", penalty_text(cv$lambda_diversity_opt)),
                paste("refused:", penalty_text(refused))),
              c("right", rep("left", length(refused))))
  if (several) {
    labels <- vapply(steps, function(step)
      paste0("pass ", attr(step, "pass"), ": ", penalty_text(step$lambda_sparsity[1])),
      character(1))
    title <- "lambda_sparsity of each pass"
    xs <- unlist(lapply(steps, function(step) position(step$lambda_diversity)))
    ys <- c(cvm, cvm - cvsd, cvm + cvsd)
    if (log_y) ys <- log10(pmax(ys, .Machine$double.xmin))
    inset <- c(0.02, 0.1)
    # The size of the axis labels, or smaller where the plot is narrow.
    wide <- graphics::legend("topleft", legend = labels, title = title, pch = 1, lty = 1,
                             cex = 0.9, plot = FALSE)$rect$w
    cex <- 0.9 * min(1, max(0.75, 0.6 * diff(graphics::par("usr")[1:2]) / wide))
    corner <- quiet_corner(labels, title, rep(xs, 3), ys, cex = cex, inset = inset)
    graphics::legend(corner, legend = labels, title = title, col = colours, pch = symbols,
                     lty = c(1 + seq_len(last - 1) %% 3, 0), cex = cex, bg = "white",
                     box.col = "grey80", inset = inset)
  }
  # A step that stopped once its curve had risen past its minimum holds
  # fewer points than the grid searched.
  fitted <- nrow(steps[[last]])
  searched <- length(cv$lambdas_diversity)
  if (fitted < searched) {
    note <- sprintf("stopped after %d of %d values: the error had risen past its minimum",
                    fitted, searched)
    # Smaller where the panel is narrow, so that the line fits its width.
    room <- diff(graphics::par("usr")[1:2]) / graphics::strwidth(note, cex = 0.75)
    graphics::mtext(note, side = 3, line = 0.3, cex = 0.75 * min(1, 0.98 * room))
  }
  main_title(dots, function() {
    if (several) fitted_title("Diversity search", line = 1.5)
    else fitted_title_parts("Diversity search",
                            paste("lambda_sparsity =", penalty_text(steps[[1]]$lambda_sparsity[1])),
                            line = 1.5)
  })
}

# Two short slanted strokes across the x axis at `at`, over a gap in it.
axis_break <- function(at) {
  usr <- graphics::par("usr")
  pin <- graphics::par("pin")
  dx <- 0.05 * diff(usr[1:2]) / pin[1]
  dy <- 0.08 * diff(usr[3:4]) / pin[2]
  graphics::rect(at - dx, usr[3] - dy, at + dx, usr[3] + dy, col = "white", border = NA,
                 xpd = NA)
  for (shift in c(-dx, dx) * 0.6)
    graphics::segments(at + shift - dx / 2, usr[3] - dy, at + shift + dx / 2, usr[3] + dy,
                       xpd = NA)
}

# The corner of the plot whose legend box covers the fewest points.
quiet_corner <- function(labels, title, x, y, cex, inset) {
  corners <- c("topright", "topleft", "bottomright", "bottomleft")
  box <- graphics::legend("topleft", legend = labels, title = title, pch = 1, lty = 1,
                          cex = cex, plot = FALSE)$rect
  usr <- graphics::par("usr")
  # The box grown by the inset of the legend.
  box$w <- box$w + inset[1] * diff(usr[1:2])
  box$h <- box$h + inset[2] * diff(usr[3:4])
  covered <- vapply(corners, function(corner) {
    left <- if (grepl("left", corner)) usr[1] else usr[2] - box$w
    top <- if (grepl("top", corner)) usr[4] else usr[3] + box$h
    sum(x >= left & x <= left + box$w & y <= top & y >= top - box$h, na.rm = TRUE)
  }, numeric(1))
  corners[which.min(covered)]
}

# The cross-validation curve (plot(fit, which = "cv"), the default of a
# cross-validated fit): the cross-validated error with error bars along the
# sparsity penalty, at the chosen diversity penalty, with the curve it was
# compared with (the lasso's, or the refused diverse one) beside it.

# The curve the choice was weighed against: the lasso's when a diversity
# penalty was kept, the last diverse curve tried when the fit fell back to
# the lasso; NULL when there is none. Its grid is the fit's, or one of them
# extended below the other's floor (a curve whose minimum was there).
compared_curve <- function(cv) {
  nested <- function(a, b) {
    if (length(a) > length(b)) { swap <- a; a <- b; b <- swap }
    isTRUE(all.equal(a, utils::tail(b, length(a))))
  }
  same_grid <- Filter(function(step) {
    identical(attr(step, "along"), "sparsity") && !isTRUE(attr(step, "chosen")) &&
      nested(step$lambda_sparsity, cv$lambdas_sparsity) &&
      step$lambda_diversity[1] != cv$lambda_diversity_opt
  }, cv$search)
  wanted <- Filter(function(step) (step$lambda_diversity[1] == 0) == (cv$lambda_diversity_opt > 0),
                   same_grid)
  if (length(wanted) == 0) NULL else wanted[[length(wanted)]]
}

draw_cv_curve <- function(cv, sign.lambda, dots, lasso = NULL) {
  fit <- cv$fit
  lambdas <- cv$lambdas_sparsity
  on_log <- all(lambdas > 0)
  at <- if (on_log) sign.lambda * log(lambdas) else sign.lambda * seq_along(lambdas)
  xlab <- if (on_log) paste0(if (sign.lambda < 0) "-", "log(lambda_sparsity)")
          else "lambda_sparsity (one step per grid value)"
  cvm <- cv$cvm
  cvsd <- cv$cvsd
  cvsd[!is.finite(cvsd)] <- 0
  other <- if (!isFALSE(lasso)) compared_curve(cv)
  other_at <- if (is.null(other)) NULL
              else if (on_log) sign.lambda * log(other$lambda_sparsity)
              else at[match(other$lambda_sparsity, lambdas)]
  log_y <- error_on_log(dots$log, cvm, cvsd)
  lo <- if (log_y) log_floor(cvm - cvsd, cvm) else cvm - cvsd
  # The curves of the other alpha candidates, each along its own grid.
  candidates <- Filter(function(curve) attr(curve, "alpha") != fit$alpha, cv$alpha_curves)
  candidate_at <- lapply(candidates, function(curve)
    if (on_log) sign.lambda * log(curve$lambda_sparsity) else sign.lambda * seq_along(curve$cvm))
  candidate_cvm <- unlist(lapply(candidates, `[[`, "cvm"))
  all_cvm <- c(cvm, other$cvm, candidate_cvm)
  all_sd <- c(cvsd, numeric(length(other$cvm) + length(candidate_cvm)))
  graphics::par(mar = c(4, 4, 4, 1))
  handled <- c("xlim", "ylim", "log", "main", "xlab", "ylab", "col", "pch", "cex")
  do.call(graphics::plot, c(list(at, cvm, type = "n",
                                 xlim = user_value(dots, "xlim",
                                                   widened(range(at, other_at,
                                                                 unlist(candidate_at), na.rm = TRUE))),
                                 ylim = user_value(dots, "ylim", bar_limits(all_cvm, all_sd, log_y)),
                                 log = if (log_y) "y" else "", xlab = "", ylab = "", xaxt = "n",
                                 yaxt = if (log_y) "n" else "s"),
                            other_parameters(dots, handled)))
  if (on_log) graphics::axis(1)
  else graphics::axis(1, at = at, labels = format(signif(lambdas, 2)))
  if (log_y) log_axis(2)
  axis_title(dots, "xlab", xlab, 1)
  axis_title(dots, "ylab", paste0(measure_name(cv), " (cross-validated",
                                  if (log_y) ", log scale", ")"), 2)
  # lambda.min and lambda.1se, dotted lines under the points, named beside
  # them inside the top of the plot: "min" on the side of the smaller
  # penalty, "1se" on the other.
  best <- cv$index_opt
  one_se <- one_se_index(cv)
  graphics::abline(v = at[unique(c(best, one_se))], lty = 3)
  error_bars(at, lo, cvm + cvsd, col = "grey60")
  if (!is.null(other)) graphics::lines(other_at, other$cvm, col = "grey35", lty = 2, lwd = 1.5)
  candidate_colours <- c("steelblue", "darkgreen", "darkorange", "purple", "brown")
  candidate_colours <- rep_len(candidate_colours, length(candidates))
  for (k in seq_along(candidates)) {
    graphics::lines(candidate_at[[k]], candidates[[k]]$cvm, col = candidate_colours[k], lty = 4)
    best_k <- attr(candidates[[k]], "index_opt")
    graphics::points(candidate_at[[k]][best_k], candidates[[k]]$cvm[best_k], pch = 4,
                     col = candidate_colours[k])
  }
  colour <- user_value(dots, "col", "red")
  symbol <- user_value(dots, "pch", 20)
  graphics::points(at, cvm, pch = symbol, col = colour, cex = user_value(dots, "cex", 1))
  if (!is.null(other) || length(candidates) > 0) {
    diverse <- cv$lambda_diversity_opt > 0
    chosen_alpha <- if (length(candidates) > 0) paste0("alpha = ", format(fit$alpha), ", ")
    labels <- if (is.null(other))
      paste0("chosen: ", chosen_alpha, "lambda_diversity = ", penalty_text(cv$lambda_diversity_opt))
    else if (diverse)
      c(paste0("chosen: ", chosen_alpha, "lambda_diversity = ",
               penalty_text(cv$lambda_diversity_opt)),
        "the lasso: lambda_diversity = 0")
    else c(paste0("chosen: ", chosen_alpha, "the lasso"),
           paste("refused: lambda_diversity =", penalty_text(other$lambda_diversity[1])))
    candidate_labels <- vapply(candidates, function(curve)
      paste0("alpha = ", format(attr(curve, "alpha")), " (x its minimum)"), "")
    n_other <- length(labels) - 1
    labels <- c(labels, candidate_labels)
    # Small, and smaller where the plot is narrow, so that the box fits in it.
    wide <- graphics::legend("topleft", legend = labels, pch = 1, lty = 1, cex = 0.75,
                             plot = FALSE)$rect$w
    cex <- 0.75 * max(0.5, min(1, 0.9 * diff(graphics::par("usr")[1:2]) / wide))
    ys <- c(cvm, other$cvm, candidate_cvm)
    if (log_y) ys <- log10(pmax(ys, .Machine$double.xmin))
    xs <- c(at, other_at, unlist(candidate_at))
    corner <- quiet_corner(labels, NULL, xs, ys, cex = cex, inset = c(0.02, 0.12))
    graphics::legend(corner, legend = labels,
                     col = c(colour, rep("grey35", n_other), candidate_colours),
                     pch = c(symbol, rep(NA, n_other), rep(4, length(candidates))),
                     lty = c(0, rep(2, n_other), rep(4, length(candidates))),
                     lwd = c(1, rep(1.5, n_other), rep(1, length(candidates))), cex = cex,
                     bg = "white", box.col = "grey80", inset = c(0.02, 0.12))
  }
  toward_smaller <- if (sign.lambda > 0) "left" else "right"
  toward_larger <- if (sign.lambda > 0) "right" else "left"
  if (one_se == best) line_labels(at[best], "min = 1se", toward_larger)
  else line_labels(at[c(best, one_se)], c("min", "1se"), c(toward_smaller, toward_larger))
  top_numbers(at, variables_in_use(fit))
  folds <- paste0(cv$num_folds, "-fold CV",
                  if (isTRUE(cv$num_repeats > 1)) paste0(", ", cv$num_repeats, " splits"))
  main_title(dots, function()
    fitted_title_parts(folds, paste("lambda_diversity =", penalty_text(cv$lambda_diversity_opt)),
                       line = 1.5))
}

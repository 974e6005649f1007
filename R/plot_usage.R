# The usage map (plot(fit, which = "usage")): one row per variable and one
# column per model, a cell shaded by the model's standardised coefficient,
# with the colour scale under the map.

# The rows of the usage map, in order: variables some model uses (all of
# them when there are at most `few`), by the number of models that use them
# and then by the size of their average coefficient, at most `room` of them;
# with `by_column`, the same variables in the order of the columns.
usage_rows <- function(b, few = 20, room = Inf, by_column = FALSE) {
  count <- rowSums(b != 0)
  size <- rowMeans(abs(b))
  candidates <- if (nrow(b) <= few) seq_len(nrow(b)) else which(count > 0)
  ordered <- candidates[order(-count[candidates], -size[candidates])]
  shown <- utils::head(ordered, room)
  if (by_column) sort(shown) else shown
}

# TRUE when the columns are ordered: every name carries a number (such as
# wavelengths, "900 nm", or made-up names V1, V2, ...) and the numbers
# increase, or decrease, along the columns.
ordered_columns <- function(names) {
  numbers <- suppressWarnings(as.numeric(sub("^[^0-9.-]*(-?[0-9]+(\\.[0-9]+)?).*$", "\\1",
                                             names)))
  length(names) > 2 && !anyNA(numbers) &&
    (all(diff(numbers) > 0) || all(diff(numbers) < 0))
}

# `shown_rows`: NULL for as many rows as the device has room for, "all" for
# every variable in use, or a number of rows; `note`: a line for the title
# (the models are identical), or NULL.
draw_usage <- function(b, names, usage_order, dots, at = NULL, shown_rows = NULL, note = NULL) {
  p <- nrow(b); G <- ncol(b)
  top <- max(abs(b))
  if (top == 0) top <- 1
  shades <- 8
  reds <- grDevices::colorRampPalette(c("#67001F", "#F4A582"))(shades)
  blues <- grDevices::colorRampPalette(c("#92C5DE", "#053061"))(shades)
  breaks <- seq(-top, top, length.out = 2 * shades + 1)
  by_column <- switch(usage_order, columns = TRUE, use = FALSE, auto = ordered_columns(names))
  # Margins in lines: bottom for model numbers, axis title and the legend.
  graphics::par(mar = c(7, 4, 4, 1))
  height <- graphics::par("pin")[2]
  # At least 0.25 of the base character height per row; labels need more
  # and are then given to every few rows.
  readable <- max(1, floor(height / (0.25 * graphics::par("csi"))))
  room <- if (is.null(shown_rows)) readable else if (identical(shown_rows, "all")) Inf
          else shown_rows
  rows <- usage_rows(b, room = room, by_column = by_column)
  used <- sum(rowSums(b != 0) > 0)
  k <- length(rows)
  label_scale <- user_value(dots, "cex", 1)
  title <- function(shown) main_title(dots, function() {
    what <- "Variables in each model"
    if (used > shown && p > 20)
      what <- sprintf("%s (%d of the %d in use%s)", what, shown, used,
                      if (is.null(shown_rows)) '; usage_rows = "all" for all' else "")
    what <- paste0(what, if (!is.null(at)) paste0(", ", at))
    if (is.null(note)) fitted_title(what, line = 1.5)
    else fitted_title_parts(what, note, line = 1.5)
  })
  if (k == 0) {
    # No model uses a variable: the frame of the models, with a word.
    graphics::plot(NA, xlim = c(0.5, G + 0.5), ylim = c(0, 1), axes = FALSE, xlab = "",
                   ylab = "", xaxs = "i", yaxs = "i")
    graphics::rect(0.5, 0, G + 0.5, 1, col = "grey92", border = "grey60")
    graphics::text(mean(c(0.5, G + 0.5)), 0.5, "no model uses any variable",
                   cex = 0.9 * label_scale)
    label_models(b, dots, label_scale)
    title(0)
    return(invisible())
  }
  if (k > readable) usage_height_hint(k)
  row_cex <- label_scale * max(0.7, min(0.9, 0.9 * height / k / graphics::par("csi")))
  # Every `step`-th row labelled, so that labels are a line and a half apart.
  step <- max(1, ceiling(k * 1.3 * row_cex * graphics::par("csi") / height))
  labelled <- seq(1, k, by = step)
  shown_names <- names[rows]
  left <- max(graphics::strwidth(shown_names[labelled], units = "inches", cex = row_cex)) + 0.2
  graphics::par(mai = c(graphics::par("mai")[1], min(left, 0.45 * graphics::par("fin")[1]),
                        graphics::par("mai")[3:4]))
  # The first row of the order at the top.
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
  label_models(b, dots, label_scale)
  label_rows <- k + 1 - labelled
  graphics::mtext(shown_names[labelled], side = 2, at = label_rows, line = 0.3, las = 1,
                  cex = row_cex)
  if (step > 1)
    graphics::segments(0.5 - 0.012 * G, label_rows, 0.5, label_rows, xpd = NA, col = "grey40")
  if (!is.null(dots$ylab)) graphics::title(ylab = dots$ylab, line = left / graphics::par("csi"))
  title(k)
  draw_shading_legend(c(reds, blues), top, label_scale)
}

# Every model labelled under the map, with its number of variables on top,
# at a size that fits a column.
label_models <- function(b, dots, label_scale) {
  G <- ncol(b)
  column <- graphics::par("pin")[1] / G
  model_cex <- label_scale * fitting_cex(c(as.character(G), "000"), 0.9 * column, largest = 0.9)
  graphics::mtext(seq_len(G), side = 1, at = seq_len(G), line = 0.3, cex = model_cex)
  graphics::mtext(user_value(dots, "xlab", "model"), side = 1, line = 1.3, cex = 0.9)
  graphics::mtext(colSums(b != 0), side = 3, at = seq_len(G), line = 0.2, cex = model_cex)
}

# A message on the device height at which `k` rows of the map are each a
# quarter of a line high (the map is drawn anyway, its rows thinner).
usage_height_hint <- function(k) {
  needed <- k * 0.25 * graphics::par("csi")
  panels <- graphics::par("mfrow")[1]
  device <- grDevices::dev.size("in")[2] + panels * (needed - graphics::par("pin")[2])
  message(sprintf(paste0("the usage map's %d rows are thinner than a quarter line; a device ",
                         "about %.0f inches tall shows them readably (png(height = %.0f, ",
                         "units = \"in\", res = 100))"), k, ceiling(device), ceiling(device)))
}

# The note of a usage map whose models are all alike (columns of the
# standardised coefficients), as print words it; NULL otherwise.
collapse_note <- function(b, alpha) {
  if (ncol(b) < 2 || !any(b != 0) || !models_alike(b)) return(NULL)
  collapse_text(ncol(b), all(b == b[, 1]), TRUE, alpha)
}

# The colour scale under the map: standardised coefficient from -top to top.
draw_shading_legend <- function(colours, top, label_scale = 1) {
  usr <- graphics::par("usr")
  inch_y <- diff(usr[3:4]) / graphics::par("pin")[2]
  csi <- graphics::par("csi")
  cex <- label_scale * 0.85
  y_top <- usr[3] - 2.6 * csi * inch_y
  y_bottom <- y_top - 0.12 * inch_y
  # At most 4 inches wide, centred under the map.
  half <- min(diff(usr[1:2]), 4 * diff(usr[1:2]) / graphics::par("pin")[1]) / 2
  x <- seq(mean(usr[1:2]) - half, mean(usr[1:2]) + half, length.out = length(colours) + 1)
  graphics::rect(x[-length(x)], y_bottom, x[-1], y_top, col = colours, border = NA, xpd = NA)
  graphics::rect(x[1], y_bottom, x[length(x)], y_top, col = NA, border = "grey60", xpd = NA)
  ticks <- signif(c(-top, 0, top), 2)
  graphics::text(c(x[1], mean(usr[1:2]), x[length(x)]), y_bottom, format(ticks), pos = 1,
                 cex = cex, xpd = NA, offset = 0.25)
  graphics::text(mean(usr[1:2]), y_bottom - 1.7 * cex * csi * inch_y,
                 "standardised coefficient", cex = cex, xpd = NA)
}

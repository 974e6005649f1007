# The README's picture: the usage map of the complete fit on the gasoline NIR
# spectra (pls package), the fit of the README's first example.
library(Quorvex)
data(gasoline, package = "pls")
x <- unclass(gasoline$NIR)
y <- gasoline$octane
set.seed(1)
fit <- withCallingHandlers(cv.quorvex(x, y, num_models = 10),
                           quorvex_edge_of_grid = function(w) invokeRestart("muffleWarning"))
dir.create("man/figures", showWarnings = FALSE)
file <- "man/figures/usage-gasoline.png"
grDevices::png(file, width = 800, height = 480, pointsize = 12)
plot(fit, which = "usage")
grDevices::dev.off()
cat(file, file.size(file), "bytes\n")

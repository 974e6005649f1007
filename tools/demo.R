# Demo: the objective value F of a small ensemble fit, computed by the
# native library.
library(Quorvex)

set.seed(1)
n <- 50; p <- 4; G <- 2
x <- matrix(rnorm(n * p), n, p)
betas <- cbind(c(1.5, 0, -0.5, 0), c(0, 2, 0, 0.25))
y <- drop(x %*% c(1.5, 2, -0.5, 0.25)) + rnorm(n)
current_res <- y - x %*% betas          # column g: residuals of model g

objective <- .Call("_Quorvex_Quorvex_Objective", current_res, betas,
                   0.1, 0.5, 0.9)
cat(sprintf("Objective F of a %d-model fit on %d x %d data: %.6f\n", G, n, p, objective))

\name{Quorvex-package}
\alias{Quorvex-package}
\alias{Quorvex}
\docType{package}
\title{Quorvex: ensembles of sparse and diverse linear regression models}
\description{
The native library fits G elastic-net penalised linear models at once and
charges every pair of models for each variable both use. It is reached
through five registered routines: \code{_Quorvex_Quorvex_Objective},
\code{_Quorvex_Prediction_Grid}, \code{_Quorvex_Quorvex_Grid},
\code{_Quorvex_CV_Quorvex} and \code{_Quorvex_Main_Quorvex}.
}
\keyword{internal}

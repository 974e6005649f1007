// Registration of the .Call routines. Only these names can be found in the
// library: dynamic lookup of any other symbol is switched off.
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

extern "C" {
// These prototypes are written by hand, and with C linkage only the name takes part in linking. A
// wrong number of SEXP parameters here would therefore still link, so each one has to be kept
// equal to its definition: _Quorvex_Prepare_Data, for example, takes two.
SEXP _Quorvex_Quorvex_Objective(SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Quorvex_Prediction_Grid(SEXP, SEXP, SEXP, SEXP);
SEXP _Quorvex_Quorvex_Grid(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Quorvex_CV_Quorvex(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Quorvex_Main_Quorvex(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Quorvex_Fit_Ensemble(SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Quorvex_Fold_Ids(SEXP, SEXP);
SEXP _Quorvex_Sparsity_Grid(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Quorvex_Prepare_Data(SEXP, SEXP);
SEXP _Quorvex_Fit_Path(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP _Quorvex_Prepare_Sparse_Data(SEXP, SEXP, SEXP, SEXP);
SEXP _Quorvex_Setting_Table();
SEXP _Quorvex_Sparse_Problem(SEXP);
SEXP _Quorvex_Paired_Choice(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
}

static const R_CallMethodDef call_routines[] = {
    {"_Quorvex_Quorvex_Objective", (DL_FUNC)&_Quorvex_Quorvex_Objective, 5},
    {"_Quorvex_Prediction_Grid", (DL_FUNC)&_Quorvex_Prediction_Grid, 4},
    {"_Quorvex_Quorvex_Grid", (DL_FUNC)&_Quorvex_Quorvex_Grid, 9},
    {"_Quorvex_CV_Quorvex", (DL_FUNC)&_Quorvex_CV_Quorvex, 11},
    {"_Quorvex_Main_Quorvex", (DL_FUNC)&_Quorvex_Main_Quorvex, 10},
    // For the package's own R functions, after the five.
    {"_Quorvex_Fit_Ensemble", (DL_FUNC)&_Quorvex_Fit_Ensemble, 5},
    {"_Quorvex_Fold_Ids", (DL_FUNC)&_Quorvex_Fold_Ids, 2},
    {"_Quorvex_Sparsity_Grid", (DL_FUNC)&_Quorvex_Sparsity_Grid, 6},
    {"_Quorvex_Prepare_Data", (DL_FUNC)&_Quorvex_Prepare_Data, 2},
    {"_Quorvex_Fit_Path", (DL_FUNC)&_Quorvex_Fit_Path, 7},
    {"_Quorvex_Prepare_Sparse_Data", (DL_FUNC)&_Quorvex_Prepare_Sparse_Data, 4},
    {"_Quorvex_Setting_Table", (DL_FUNC)&_Quorvex_Setting_Table, 0},
    {"_Quorvex_Sparse_Problem", (DL_FUNC)&_Quorvex_Sparse_Problem, 1},
    {"_Quorvex_Paired_Choice", (DL_FUNC)&_Quorvex_Paired_Choice, 6},
    {NULL, NULL, 0}};

// R runs this when it loads the library and finds it by name, R_init_ followed by the library's
// name, so the two must change together.
extern "C" void R_init_Quorvex(DllInfo* dll) {
  // The NULLs stand for the empty .C, .Fortran and .External tables.
  R_registerRoutines(dll, NULL, call_routines, NULL, NULL);
  R_useDynamicSymbols(dll, FALSE);
}

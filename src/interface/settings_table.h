// The settings of the package's complete fit (_Quorvex_Fit_Ensemble), read
// from R's named list through one typed table: every name the routine knows,
// its type and its default (cv.quorvex's, where it has one). A name that is
// not in the table is refused, so a misspelt setting cannot quietly take a
// default.
#ifndef QUORVEX_SETTINGS_TABLE_H
#define QUORVEX_SETTINGS_TABLE_H

#include "driver.h"
#include "host.h"
#include "settings.h"

#include <string>
#include <vector>

namespace quorvex {

enum class Setting_Type {
  Number,   // a double
  Count,    // a whole number from 0 to 4294967295 (truncated toward zero)
  Flag,     // a double, true when not 0
  Mode,     // a string naming a sweep mode
  Rule,     // a string naming a choice rule ("min", "1se")
  Numbers   // a numeric vector (no default: absent when not given)
};

struct Setting_Entry {
  const char* name;
  Setting_Type type;
  double default_value;  // (Mode: automatic; Rule: the registered routine's)
};

// The given list, checked against the table; values by name and type.
class Setting_Values {
 public:
  explicit Setting_Values(SEXP list);
  double Number(const char* name) const;
  arma::uword Count(const char* name) const;
  bool Flag(const char* name) const;
  Sweep_Mode Mode(const char* name) const;
  Choice_Rule Rule(const char* name) const;
  bool Given(const char* name) const;
  // A Numbers setting as given; Given(name) must hold.
  arma::vec Numbers(const char* name) const;

 private:
  const Setting_Entry& Entry(const char* name, const Setting_Type& type) const;
  Rcpp::List list_;
};

}  // namespace quorvex

#endif

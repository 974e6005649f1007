// Small helpers shared by the C++ suites.
#ifndef QUORVEX_TEST_SUPPORT_H
#define QUORVEX_TEST_SUPPORT_H

#include <exception>
#include <string>

// The message of the exception `call` raises, or "no error".
template <typename Call>
std::string Error_Text(Call&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

#endif

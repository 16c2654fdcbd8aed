// Test helper: the exception a call must raise, for the checks of its fields.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace winutil::test {

// An exception of type E that nobody raised: an empty message, zero codes, empty names.
template <class E>
E BlankException() {
  if constexpr (std::is_constructible_v<E, std::string>) return E(std::string());
  else if constexpr (std::is_constructible_v<E, uint32_t, std::string>) return E(0, std::string());
  else if constexpr (std::is_constructible_v<E, std::string, HRESULT>) return E(std::string(), HRESULT{});
  else return E(std::string(), HRESULT{}, std::string());
}

// Runs `body` and returns the exception of type E it raised; fails the test, naming `what`, when
// it raises nothing. Then a blank E comes back, so the caller's checks of its fields fail too
// instead of reading nothing.
template <class E, class F>
E ExpectRaises(F&& body, std::string_view what) {
  try {
    body();
  } catch (const E& e) {
    return e;
  }
  ADD_FAILURE() << what << ": nothing raised";
  return BlankException<E>();
}

}  // namespace winutil::test

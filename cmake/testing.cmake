# One test program per area: tests/<area>/*.cpp become test_<area> (in the native build without
# the *_win.cpp). Each program is one CTest test; in the win32 build CTest runs it through the
# Wine wrapper. The program links the whole library, GoogleTest and the shared fixtures of
# tests/common/; it includes its area's headers as "<area>/<header>".
function(pk_add_test_program area)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${area}/*.cpp)
  if(PK_WIN32)
    list(FILTER srcs EXCLUDE REGEX "_native\\.cpp$")
  else()
    list(FILTER srcs EXCLUDE REGEX "_win\\.cpp$")
  endif()
  if(NOT srcs)
    message(FATAL_ERROR "tests/${area}: no test sources for this configuration")
  endif()
  set(name test_${area})
  add_executable(${name} ${srcs} ${ARGN})
  target_link_libraries(${name} PRIVATE winutil test_common gmock gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()

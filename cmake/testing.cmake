# One test program per area: tests/<area>/*.cpp become test_<name> (in the native build without
# the *_win.cpp), where <area> is the area's folder under tests/ (a layer's folder, or a
# folder inside one, such as diagnostics/debuglog) and <name> its last component. Each program is one CTest test; in the win32 build CTest runs it through the
# Wine wrapper. The program links the whole library, GoogleTest and the shared fixtures of
# tests/common/, whose main runs the tests in a temporary directory of the process's own; it
# includes its area's headers as "<area>/<header>".

# The time limit of one CTest test, in seconds. The slowest test program, test_debuglog, takes
# about 80 s under Wine; a test still running after this long hangs (a process it left behind
# holding its output, a window nobody closes), and the run says so within minutes instead of ten.
set(PK_TEST_TIMEOUT 180 CACHE STRING "time limit of one CTest test, in seconds")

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
  get_filename_component(leaf ${area} NAME)
  set(name test_${leaf})
  add_executable(${name} ${srcs} ${ARGN})
  target_link_libraries(${name} PRIVATE winutil test_common gmock test_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${PK_TEST_TIMEOUT})
endfunction()

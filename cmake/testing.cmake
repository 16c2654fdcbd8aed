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
  pk_tests_need_wine_session()
endfunction()

# The Wine session of the win32 tests is the CTest fixture wine_session: wine_session_start
# makes the virtual display, the fresh prefix and the persistent wineserver before the first
# test, wine_session_stop ends them after the last (cmake/wine-session.sh), so `ctest` alone
# runs in a configured build tree, and `ctest -R <name>` brings the session along. A session
# the caller started (scripts/env.sh) is used as it is.
function(pk_add_wine_session)
  if(NOT PK_WIN32)
    return()
  endif()
  foreach(step start stop)
    add_test(NAME wine_session_${step}
             COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/wine-session.sh ${step} ${CMAKE_BINARY_DIR})
  endforeach()
  set_tests_properties(wine_session_start PROPERTIES FIXTURES_SETUP wine_session TIMEOUT 300)
  set_tests_properties(wine_session_stop PROPERTIES FIXTURES_CLEANUP wine_session TIMEOUT 120)
  pk_tests_need_wine_session()
endfunction()

# Every test of the calling folder requires the Wine session, those it adds after this call
# too: the tests are marked once the folder's CMakeLists.txt has been read. CMake sets a test's
# properties only from the folder that made it, hence one call per folder with tests.
function(pk_tests_need_wine_session)
  get_property(scheduled DIRECTORY PROPERTY PK_WINE_SESSION_SCHEDULED)
  if(PK_WIN32 AND NOT scheduled)
    set_property(DIRECTORY PROPERTY PK_WINE_SESSION_SCHEDULED ON)
    cmake_language(DEFER CALL pk_mark_wine_session_tests)
  endif()
endfunction()

function(pk_mark_wine_session_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  list(REMOVE_ITEM tests wine_session_start wine_session_stop)
  if(tests)
    set_property(TEST ${tests} APPEND PROPERTY FIXTURES_REQUIRED wine_session)
  endif()
endfunction()

# Once everything is declared: a folder with win32 tests that never asked for the session
# would run them without Wine's prefix when `ctest` is run alone.
function(pk_check_wine_session)
  if(NOT PK_WIN32)
    return()
  endif()
  set(dirs ${CMAKE_SOURCE_DIR})
  set(missing)
  while(dirs)
    list(POP_FRONT dirs d)
    get_property(subs DIRECTORY ${d} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subs})
    get_property(tests DIRECTORY ${d} PROPERTY TESTS)
    get_property(scheduled DIRECTORY ${d} PROPERTY PK_WINE_SESSION_SCHEDULED)
    if(tests AND NOT scheduled)
      list(APPEND missing ${d})
    endif()
  endwhile()
  if(missing)
    message(FATAL_ERROR "Tests in these folders do not require the Wine session; call pk_tests_need_wine_session() there: ${missing}")
  endif()
endfunction()

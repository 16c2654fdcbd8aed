# The library's sources, found by folder.
#
# Naming rule: a source whose name ends in _win.cpp uses the Windows API and is built only in
# the win32 configuration; one ending in _native.cpp is its stand-in for the native build. All
# other sources of text/ are portable. Portable units of other folders are listed in
# PK_PORTABLE_EXTRA.
set(PK_LIBRARY_DIRS text files diagnostics winadmin sysinfo)
set(PK_PORTABLE_DIRS text)
set(PK_PORTABLE_EXTRA
  sysinfo/biosscan.cpp
  diagnostics/debugsettings.cpp
  files/paths.cpp
  diagnostics/params.cpp
  winadmin/regpath.cpp
  runtime/cmdline.cpp
)
# Pieces of the runtime layer that the library links statically (not part of the runtime DLL).
set(PK_LIBRARY_EXTRA
  runtime/cmdline.cpp
  runtime/cmdline_win.cpp
  runtime/stringlist.cpp
  runtime/inifile.cpp
  runtime/automation.cpp
)

function(pk_collect out dirs)
  set(all)
  foreach(d ${dirs})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND all ${found})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# The utility library: `winutil` in the win32 build, its portable part in the native build.
function(pk_add_library)
  if(PK_WIN32)
    pk_collect(srcs "${PK_LIBRARY_DIRS}")
    foreach(f ${PK_LIBRARY_EXTRA})
      if(EXISTS ${CMAKE_SOURCE_DIR}/${f})
        list(APPEND srcs ${CMAKE_SOURCE_DIR}/${f})
      endif()
    endforeach()
    list(FILTER srcs EXCLUDE REGEX "_native\\.cpp$")
  else()
    pk_collect(srcs "${PK_PORTABLE_DIRS}")
    foreach(f ${PK_PORTABLE_EXTRA})
      list(APPEND srcs ${CMAKE_SOURCE_DIR}/${f})
    endforeach()
    list(FILTER srcs EXCLUDE REGEX "_win\\.cpp$")
  endif()
  add_library(winutil STATIC ${srcs})
  target_include_directories(winutil PUBLIC ${CMAKE_SOURCE_DIR})
  if(PK_WIN32)
    target_link_libraries(winutil PUBLIC advapi32 user32 gdi32 shell32 ole32 oleaut32 uuid version)
    # Resources every binary that links the library must carry (the message table).
    file(GLOB rcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/diagnostics/*.rc)
    if(rcs)
      target_sources(winutil INTERFACE ${rcs})
    endif()
  endif()
endfunction()

# The time limit of one CTest test, in seconds. The slowest test program takes about 20 s under
# Wine; a test still running after this long hangs (a process it left behind holding its
# output, a window nobody closes), and the run says so within minutes instead of ten.
set(PK_TEST_TIMEOUT 180 CACHE STRING "time limit of one CTest test, in seconds")

# One test program per area: tests/<area>/*.cpp (in the native build only the portable areas,
# without *_win.cpp). Each program is one CTest test; in the win32 build CTest runs it through
# the Wine wrapper.
function(pk_add_test_program area)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${area}/*.cpp)
  if(PK_WIN32)
    list(FILTER srcs EXCLUDE REGEX "_native\\.cpp$")
  else()
    list(FILTER srcs EXCLUDE REGEX "_win\\.cpp$")
  endif()
  if(NOT srcs)
    return()
  endif()
  set(name test_${area})
  add_executable(${name} ${srcs} ${ARGN})
  target_link_libraries(${name} PRIVATE winutil gmock gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${PK_TEST_TIMEOUT})
endfunction()

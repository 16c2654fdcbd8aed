# GoogleTest and GoogleMock, built from their sources with the project in both configurations
# (there is no prebuilt copy for the cross compiler). PK_GOOGLETEST_DIR is the source tree that
# holds googletest/ and googlemock/; the distribution's package puts it in /usr/src/googletest.
find_path(PK_GOOGLETEST_DIR
  NAMES googlemock/include/gmock/gmock.h
  PATHS /usr/src/googletest /usr/local/src/googletest
  DOC "GoogleTest's source tree (holding googletest/ and googlemock/)"
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT PK_GOOGLETEST_DIR OR NOT EXISTS "${PK_GOOGLETEST_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "GoogleTest's sources were not found. Install them (scripts/setup.sh installs the "
                      "googletest package) or configure with -DPK_GOOGLETEST_DIR=<the directory holding "
                      "googletest/ and googlemock/>.")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${PK_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(t gtest gtest_main gmock gmock_main)
  target_link_libraries(${t} PRIVATE pk_flags)
  target_compile_options(${t} PRIVATE -w)
endforeach()

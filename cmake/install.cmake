# Install and release package of the win32 build. `cmake --install <build> --prefix <dir>` lays
# out the release, and CPack zips the same tree (scripts/package.sh):
#   bin/                 VELDOMirandel.dll, rtl.dll, portakit.exe, dbgtool.exe, tracereport.exe
#   include/<folder>/    the library's and rtl.dll's headers, as in the source ("text/strings.h")
#   lib/                 one static library per layer, rtl.dll's import library
#   lib/cmake/winutil/   the CMake package: find_package(winutil), targets winutil::<target>
#   share/winutil/       the message table's source, compiled into each program or DLL that links
#                        the library (diagnostics/CMakeLists.txt)
#   share/doc/VELDOMirandel/  the README and the example consumer
# Included at the end of the top-level CMakeLists.txt, once every target exists.
if(NOT PK_WIN32)
  return()
endif()
include(CMakePackageConfigHelpers)

# The release carries the module's version (its version resource).
file(STRINGS ${CMAKE_SOURCE_DIR}/plugin/VELDOMirandel.rc pk_fileversion REGEX "^FILEVERSION ")
if(NOT pk_fileversion MATCHES "^FILEVERSION +([0-9]+), *([0-9]+), *([0-9]+), *([0-9]+)")
  message(FATAL_ERROR "no FILEVERSION line in plugin/VELDOMirandel.rc")
endif()
set(PK_RELEASE_VERSION "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.${CMAKE_MATCH_4}")

# The library: the layers of the umbrella winutil, the umbrella, the flags they carry and the
# runtime DLL, exported together as winutil::<target>. Layers outside the umbrella (the module's
# own) stay out.
get_target_property(pk_layers winutil INTERFACE_LINK_LIBRARIES)
set(pk_library_targets pk_flags ${pk_layers} winutil rtl)
install(TARGETS ${pk_library_targets} EXPORT winutil
  RUNTIME DESTINATION bin
  ARCHIVE DESTINATION lib)
foreach(target ${pk_library_targets})
  get_target_property(headers ${target} PK_HEADERS)
  foreach(header ${headers})
    if(header)
      get_filename_component(folder ${header} DIRECTORY)
      install(FILES ${CMAKE_SOURCE_DIR}/${header} DESTINATION include/${folder})
    endif()
  endforeach()
endforeach()
install(EXPORT winutil NAMESPACE winutil:: DESTINATION lib/cmake/winutil FILE winutilTargets.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/winutilConfig.cmake.in
               ${CMAKE_BINARY_DIR}/package/winutilConfig.cmake @ONLY)
# Checks the word size as well: a 64-bit project is told the package is 32-bit.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/winutilConfigVersion.cmake
  VERSION ${PK_RELEASE_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/winutilConfig.cmake
              ${CMAKE_BINARY_DIR}/package/winutilConfigVersion.cmake
        DESTINATION lib/cmake/winutil)

# The module and the programs. The module is loaded by file name: no import library.
install(TARGETS VELDOMirandel portakit dbgtool tracereport RUNTIME DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/VELDOMirandel)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/consumer DESTINATION share/doc/VELDOMirandel/examples)

# What the release needs built, and nothing else (no tests): scripts/package.sh builds this.
add_custom_target(release_contents)
foreach(target ${pk_library_targets} VELDOMirandel portakit dbgtool tracereport)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    add_dependencies(release_contents ${target})
  endif()
endforeach()

# The ZIP: the install tree under one folder, VELDOMirandel-<version>-win32/. Programs and DLLs
# are stripped; the static libraries keep their symbols.
# CPack packages what is built and builds nothing itself (scripts/package.sh builds first): run
# from the test package_consumer, it must not rebuild the tree the other tests run from.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME VELDOMirandel)
set(CPACK_PACKAGE_VENDOR "TALVEN group")
set(CPACK_PACKAGE_VERSION ${PK_RELEASE_VERSION})
set(CPACK_PACKAGE_FILE_NAME VELDOMirandel-${PK_RELEASE_VERSION}-win32)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)

# The release as a user gets it: the package is made from this build, unpacked elsewhere, the
# example consumer built against it with find_package(winutil) and run under Wine.
add_test(NAME package_consumer
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DBUILD=${CMAKE_BINARY_DIR}
          -DWORK=${CMAKE_BINARY_DIR}/package-check -DOBJDUMP=${CMAKE_OBJDUMP}
          -DCXX=${CMAKE_CXX_COMPILER}
          -P ${CMAKE_SOURCE_DIR}/cmake/package-check.cmake)
set_tests_properties(package_consumer PROPERTIES TIMEOUT 300)

# Install and release package of the win32 build. `cmake --install <build> --prefix <dir>` lays
# out the release (folders from GNUInstallDirs), and CPack zips the same tree (scripts/package.sh):
#   LICENSE, THIRD-PARTY-NOTICES, README.md, CHANGELOG.md   the licence, the notices, the user
#                        README and what changed from one release to the next
#   bin/                 VELDOMirandel.dll, rtl.dll, portakit.exe, dbgtool.exe, tracereport.exe,
#                        veldohost.exe
#   include/<folder>/    the library's, rtl.dll's and the plug-in protocol's headers, as in the
#                        source ("text/strings.h", "plugin/cTypes.h")
#   lib/                 one static library per layer, rtl.dll's import library
#   lib/cmake/winutil/   the CMake package: find_package(winutil), targets winutil::<target>, and
#                        the toolchain file mingw-i686.cmake
#   share/winutil/       the message table's source, compiled into each program or DLL that links
#                        the library (diagnostics/CMakeLists.txt)
#   share/doc/VELDOMirandel/  the HTML reference (reference/index.html) and the example consumer
# Included at the end of the top-level CMakeLists.txt, once every target exists.
if(NOT PK_WIN32)
  return()
endif()
include(CMakePackageConfigHelpers)

# The release carries the library's version, which is also the module's (base/version.h).
file(STRINGS ${CMAKE_SOURCE_DIR}/base/version.h pk_version_lines REGEX "^#define WINUTIL_VERSION_[A-Z]+ [0-9]+$")
set(PK_RELEASE_VERSION)
foreach(part MAJOR MINOR PATCH TWEAK)
  set(number)
  foreach(line ${pk_version_lines})
    if(line MATCHES "^#define WINUTIL_VERSION_${part} ([0-9]+)$")
      set(number ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(number STREQUAL "")
    message(FATAL_ERROR "base/version.h has no WINUTIL_VERSION_${part}")
  endif()
  list(APPEND PK_RELEASE_VERSION ${number})
endforeach()
list(JOIN PK_RELEASE_VERSION "." PK_RELEASE_VERSION)

# The library: the layers of the umbrella winutil, the umbrella and the runtime DLL, exported
# together as winutil::<target>. The internal targets (pk_flags, the internal layers) are not
# exported: every exported target carries their settings itself (pk_installed_flags), and the
# internal layers' headers are installed with the others. Layers outside the umbrella (the
# module's own) stay out.
#
# Two components, each usable alone by its own user: Runtime (bin/: the module, rtl.dll, the
# programs) runs the programs; Development (headers, libraries, the CMake package, the message
# table, the toolchain file, the reference and the host developer's kit) builds a program. Both
# carry the licence, the notices, the user README and the changelog, and both carry rtl.dll:
# the package's target winutil::rtl names it, and a program that links it needs it beside it.
get_target_property(pk_layers winutil INTERFACE_LINK_LIBRARIES)
set(pk_header_targets)
set(pk_exported_targets winutil rtl)
foreach(entry ${pk_layers})
  string(REGEX REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1" layer "${entry}")
  list(APPEND pk_header_targets ${layer})
  if(NOT layer IN_LIST PK_INTERNAL_LAYERS)
    list(APPEND pk_exported_targets ${layer})
  endif()
endforeach()
list(APPEND pk_header_targets rtl plugin_protocol)
install(TARGETS ${pk_exported_targets} EXPORT winutil
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(TARGETS rtl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Development)
foreach(target ${pk_header_targets})
  get_target_property(headers ${target} PK_HEADERS)
  foreach(header ${headers})
    if(header)
      get_filename_component(folder ${header} DIRECTORY)
      install(FILES ${CMAKE_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${folder}
              COMPONENT Development)
    endif()
  endforeach()
endforeach()
set(pk_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/winutil)
install(EXPORT winutil NAMESPACE winutil:: DESTINATION ${pk_package_dir} FILE winutilTargets.cmake
        COMPONENT Development)
configure_file(${CMAKE_CURRENT_LIST_DIR}/winutilConfig.cmake.in
               ${CMAKE_BINARY_DIR}/package/winutilConfig.cmake @ONLY)
# Independent of the word size: a configuration that is not 32-bit mingw-w64 is told so by
# winutilConfig.cmake in one sentence, which a version file checking the word size would hide.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/winutilConfigVersion.cmake
  VERSION ${PK_RELEASE_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_BINARY_DIR}/package/winutilConfig.cmake
              ${CMAKE_BINARY_DIR}/package/winutilConfigVersion.cmake
        DESTINATION ${pk_package_dir} COMPONENT Development)

# The module and the programs, veldohost.exe (the host that loads the module, for a host's
# developer) among them. The module is loaded by file name: no import library.
install(TARGETS VELDOMirandel portakit dbgtool tracereport veldohost
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
# The licence, the notices, the user README and the changelog at the top of the tree, where a
# user looks first, in both components.
foreach(component Runtime Development)
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES
                ${CMAKE_SOURCE_DIR}/CHANGELOG.md
          DESTINATION . COMPONENT ${component})
  install(FILES ${CMAKE_SOURCE_DIR}/docs/release-README.md DESTINATION . RENAME README.md
          COMPONENT ${component})
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/cmake/mingw-i686.cmake DESTINATION ${pk_package_dir}
        COMPONENT Development)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/consumer DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        COMPONENT Development)

# The HTML reference (docs/Doxyfile), built into the build tree by the target apidoc, which the
# release builds; a build without Doxygen has none to install.
find_program(PK_DOXYGEN doxygen)
set(pk_apidoc_dir ${CMAKE_BINARY_DIR}/apidoc)
if(PK_DOXYGEN)
  set(pk_apidoc_inputs ${CMAKE_SOURCE_DIR}/docs/Doxyfile ${CMAKE_SOURCE_DIR}/docs/reference.md)
  foreach(target ${pk_header_targets})
    get_target_property(headers ${target} PK_HEADERS)
    foreach(header ${headers})
      if(header)
        list(APPEND pk_apidoc_inputs ${CMAKE_SOURCE_DIR}/${header})
      endif()
    endforeach()
  endforeach()
  add_custom_command(OUTPUT ${pk_apidoc_dir}/html/index.html
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${pk_apidoc_dir}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${pk_apidoc_dir}
    COMMAND ${CMAKE_COMMAND} -E env PK_SOURCE_ROOT=${CMAKE_SOURCE_DIR} PK_APIDOC_OUT=${pk_apidoc_dir}
            ${PK_DOXYGEN} ${CMAKE_SOURCE_DIR}/docs/Doxyfile
    DEPENDS ${pk_apidoc_inputs}
    COMMENT "API reference (Doxygen)" VERBATIM)
  add_custom_target(apidoc ALL DEPENDS ${pk_apidoc_dir}/html/index.html)
endif()
install(DIRECTORY ${pk_apidoc_dir}/html/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/reference
        COMPONENT Development OPTIONAL)

# What the release needs built, and nothing else (no tests): scripts/package.sh builds this.
add_custom_target(release_contents)
foreach(target ${pk_exported_targets} VELDOMirandel portakit dbgtool tracereport veldohost)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    add_dependencies(release_contents ${target})
  endif()
endforeach()
if(PK_DOXYGEN)
  add_dependencies(release_contents apidoc)
endif()

# The ZIP: the install tree under one folder, VELDOMirandel-<version>-win32/. Programs and DLLs
# are stripped, each with a debug link to its symbols, which go into a second ZIP beside it,
# VELDOMirandel-<version>-win32-dbg.zip (cmake/debug-symbols.cmake, run by CPack before it zips);
# the static libraries keep their symbols and their debug information.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME VELDOMirandel)
set(CPACK_PACKAGE_VENDOR "TALVEN group")
set(CPACK_PACKAGE_VERSION ${PK_RELEASE_VERSION})
set(CPACK_PACKAGE_FILE_NAME VELDOMirandel-${PK_RELEASE_VERSION}-win32)
set(CPACK_STRIP_FILES OFF)
set(CPACK_PK_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debug-symbols.cmake)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)

# The release as a user gets it: the package is made from this build, unpacked elsewhere, the
# example consumer built against it with find_package(winutil) and run under Wine.
add_test(NAME package_consumer
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DBUILD=${CMAKE_BINARY_DIR}
          -DWORK=${CMAKE_BINARY_DIR}/package-check -DOBJDUMP=${CMAKE_OBJDUMP} -DNM=${CMAKE_NM}
          -DADDR2LINE=${CMAKE_ADDR2LINE} -DCXX=${CMAKE_CXX_COMPILER}
          -P ${CMAKE_SOURCE_DIR}/cmake/package-check.cmake)
# The host of the Runtime component shows the splash: the display's lock.
set_tests_properties(package_consumer PROPERTIES TIMEOUT 300 RESOURCE_LOCK display)
# `--target install` on an empty build tree builds what it installs (a release-only tree, to
# keep it short).
add_test(NAME install_fresh_tree
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DWORK=${CMAKE_BINARY_DIR}/install-fresh
          -DTOOLCHAIN=${CMAKE_SOURCE_DIR}/cmake/mingw-i686.cmake
          -P ${CMAKE_SOURCE_DIR}/cmake/install-fresh-check.cmake)
set_tests_properties(install_fresh_tree PROPERTIES TIMEOUT 600)

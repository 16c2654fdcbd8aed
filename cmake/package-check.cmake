# The release as a user gets it (the CTest test package_consumer, cmake/install.cmake):
#   cmake -DSOURCE=<source> -DBUILD=<win32 build> -DWORK=<scratch> -DOBJDUMP=<objdump>
#         -DNM=<nm> -DADDR2LINE=<addr2line> -DCXX=<the cross compiler> -P package-check.cmake
# 1. `cmake --install` into WORK/install, CPack's ZIP into WORK/cpack, the ZIP unpacked into
#    WORK/unpacked: the ZIP holds exactly the install tree, with the programs, the headers by
#    folder, the CMake package and the message table, and no path of the build machine. Each
#    component is installed alone into a prefix of its own (WORK/runtime, WORK/development):
#    each carries the licence, the notices, the README and the changelog, Runtime the programs
#    only, and the two together are the whole tree.
# 2. examples/consumer is configured against the Development component alone with
#    find_package(winutil) and built; the program must import its unwinder from rtl.dll.
#    tests/package, a consumer with names and SDK settings of its own, builds against the
#    unpacked ZIP, and so does the quick start of both READMEs, as it stands there; the
#    libraries' debug information gives the quick start's program the library's files and
#    lines. Every installed header stops a C++17 compile with its one sentence, and the version
#    forms the README gives find_package behave as it says.
# 3. The consumer runs under Wine (the session's prefix) and must print what the library gives
#    it, log to its debug log file, and, with the trace marker present, end that file with a
#    clean unload summary, although its source does nothing for the clean-up. The programs run
#    from the Runtime component alone.
cmake_minimum_required(VERSION 3.25)
foreach(var SOURCE BUILD WORK OBJDUMP NM ADDR2LINE CXX)
  if(NOT ${var})
    message(FATAL_ERROR "package-check.cmake needs -D${var}=...")
  endif()
endforeach()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

function(tree_files dir out)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${dir} ${dir}/*)
  list(SORT files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/unpacked)

# 1. Install tree and ZIP.
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/install)
run("cpack" ${CMAKE_COMMAND} -E chdir ${BUILD} cpack -G ZIP -B ${WORK}/cpack)
file(GLOB all_zips ${WORK}/cpack/*.zip)
file(GLOB zips ${WORK}/cpack/*-win32.zip)
file(GLOB dbg_zips ${WORK}/cpack/*-win32-dbg.zip)
list(LENGTH all_zips n)
list(LENGTH zips n_release)
list(LENGTH dbg_zips n_dbg)
if(NOT n EQUAL 2 OR NOT n_release EQUAL 1 OR NOT n_dbg EQUAL 1)
  message(FATAL_ERROR "cpack made ${n} ZIP files in ${WORK}/cpack, not the release and its debug symbols: ${all_zips}")
endif()
run("unpacking ${zips}" ${CMAKE_COMMAND} -E chdir ${WORK}/unpacked ${CMAKE_COMMAND} -E tar xf ${zips})
get_filename_component(top ${zips} NAME_WLE)
set(release ${WORK}/unpacked/${top})
if(NOT IS_DIRECTORY ${release})
  message(FATAL_ERROR "the ZIP has no top folder ${top}")
endif()

tree_files(${WORK}/install installed)
tree_files(${release} packed)
if(NOT installed STREQUAL packed)
  message(FATAL_ERROR "the ZIP differs from the install tree:\ninstalled: ${installed}\nZIP: ${packed}")
endif()
foreach(f LICENSE THIRD-PARTY-NOTICES README.md CHANGELOG.md
          bin/VELDOMirandel.dll bin/rtl.dll bin/portakit.exe bin/dbgtool.exe bin/tracereport.exe
          bin/veldohost.exe include/text/strings.h include/diagnostics/debuglog.h
          include/runtime/rtlstring.h include/plugin/cTypes.h include/plugin/pluginhost.h
          lib/cmake/winutil/winutilConfig.cmake lib/cmake/winutil/winutilConfigVersion.cmake
          lib/cmake/winutil/winutilTargets.cmake lib/cmake/winutil/mingw-i686.cmake
          share/winutil/messages.rc share/doc/VELDOMirandel/reference/index.html)
  if(NOT f IN_LIST packed)
    message(FATAL_ERROR "the ZIP lacks ${f}")
  endif()
endforeach()
foreach(f ${packed})
  if(IS_SYMLINK ${release}/${f})
    message(FATAL_ERROR "${f} is a symbolic link in the ZIP")
  endif()
endforeach()

# Each component alone, for its own user: Runtime runs the programs, Development builds a
# program (step 2 builds the consumer against it alone, step 3 runs the programs from Runtime).
set(top_files LICENSE THIRD-PARTY-NOTICES README.md CHANGELOG.md)
set(programs bin/VELDOMirandel.dll bin/rtl.dll bin/portakit.exe bin/dbgtool.exe bin/tracereport.exe
             bin/veldohost.exe)
foreach(component Runtime Development)
  string(TOLOWER ${component} prefix)
  run("cmake --install --component ${component}" ${CMAKE_COMMAND} --install ${BUILD}
      --prefix ${WORK}/${prefix} --component ${component})
  tree_files(${WORK}/${prefix} ${prefix}_files)
  foreach(f ${top_files})
    if(NOT f IN_LIST ${prefix}_files)
      message(FATAL_ERROR "the ${component} component lacks ${f}")
    endif()
  endforeach()
endforeach()
foreach(f ${programs})
  if(NOT f IN_LIST runtime_files)
    message(FATAL_ERROR "the Runtime component lacks ${f}")
  endif()
endforeach()
set(extra ${runtime_files})
list(REMOVE_ITEM extra ${programs} ${top_files})
if(extra)
  message(FATAL_ERROR "the Runtime component holds more than the programs: ${extra}")
endif()
# rtl.dll is in both: winutil::rtl names it, and a program linking it needs it beside it.
foreach(f ${development_files})
  if(f MATCHES "^bin/" AND NOT f STREQUAL "bin/rtl.dll")
    message(FATAL_ERROR "the Development component holds the program ${f}")
  endif()
endforeach()
set(both ${runtime_files} ${development_files})
list(REMOVE_DUPLICATES both)
list(SORT both)
if(NOT both STREQUAL installed)
  set(left_out ${installed})
  list(REMOVE_ITEM left_out ${both})
  message(FATAL_ERROR "the two components are not the whole install tree; in neither: ${left_out}")
endif()
# The licence is MIT, and the notices carry what the binaries link statically.
file(READ ${release}/LICENSE licence)
file(READ ${release}/THIRD-PARTY-NOTICES notices)
if(NOT licence MATCHES "^MIT License")
  message(FATAL_ERROR "LICENSE is not the MIT licence")
endif()
foreach(notice "GCC RUNTIME LIBRARY EXCEPTION" "winpthreads" "Zope Public License" "Lucent")
  string(FIND "${notices}" "${notice}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "THIRD-PARTY-NOTICES lacks ${notice}")
  endif()
endforeach()
# The user README talks to the user: no developer's scripts or build folders.
file(READ ${release}/README.md readme)
foreach(word "scripts/" "build/" "docs/splash.png")
  string(FIND "${readme}" "${word}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the release's README.md speaks of ${word}")
  endif()
endforeach()
# Only the public targets are exported: the layers, the umbrella and rtl.
file(READ ${release}/lib/cmake/winutil/winutilTargets.cmake targets_text)
foreach(internal pk_flags winutil_base)
  if(targets_text MATCHES "winutil::${internal}[^_a-z]")
    message(FATAL_ERROR "the package exports the internal target winutil::${internal}")
  endif()
endforeach()

# The debug-symbol ZIP: each stripped binary's debug link names a file of that ZIP, in the same
# folder, whose checksum the link carries; objdump, given both trees together, follows it.
set(dbg_unpacked ${WORK}/dbg-unpacked)
file(MAKE_DIRECTORY ${dbg_unpacked})
run("unpacking ${dbg_zips}" ${CMAKE_COMMAND} -E chdir ${dbg_unpacked} ${CMAKE_COMMAND} -E tar xf ${dbg_zips})
set(joined ${WORK}/joined)
file(COPY ${release}/bin DESTINATION ${joined})
file(COPY ${dbg_unpacked}/${top}/bin DESTINATION ${joined})
file(GLOB binaries RELATIVE ${release}/bin ${release}/bin/*.exe ${release}/bin/*.dll)
foreach(binary ${binaries})
  run("objdump --dwarf=follow-links ${binary}" ${OBJDUMP} --dwarf=follow-links --dwarf=info
      ${joined}/bin/${binary})
  # The project's own sources among the compile units, not only the runtime's.
  string(FIND "${run_output}" "DW_TAG_compile_unit" at)
  if(NOT run_output MATCHES "DW_AT_name[^\n]*(dllmain|rtlstring|portakit|dbgtool|tracereport|veldohost)\\.cpp")
    set(at -1)
  endif()
  if(at EQUAL -1 OR NOT EXISTS ${dbg_unpacked}/${top}/bin/${binary}.debug)
    message(FATAL_ERROR "${binary}: its debug link does not lead to its symbols in ${dbg_zips}")
  endif()
  run("objdump -h ${binary}" ${OBJDUMP} -h ${release}/bin/${binary})
  if(run_output MATCHES "\\.debug_info")
    message(FATAL_ERROR "${binary} is not stripped in the release")
  endif()
endforeach()
# The static libraries keep their debug information, for the programs that link them.
file(GLOB archives ${release}/lib/libwinutil_*.a ${release}/lib/librtl_static.a)
foreach(archive ${archives})
  run("objdump -h ${archive}" ${OBJDUMP} -h ${archive})
  if(NOT run_output MATCHES "\\.debug_info" OR NOT run_output MATCHES "\\.debug_line")
    message(FATAL_ERROR "${archive} carries no debug information")
  endif()
endforeach()
# No file of the release names a directory of the build machine: the debug information names
# the sources relative to the source root (-fdebug-prefix-map, cmake/flags.cmake).
file(GLOB_RECURSE release_files ${release}/* ${dbg_unpacked}/*)
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" source_pattern "${SOURCE}")
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" build_pattern "${BUILD}")
foreach(f ${release_files})
  file(STRINGS ${f} named REGEX "(${source_pattern}|${build_pattern})")
  if(named)
    list(GET named 0 first)
    message(FATAL_ERROR "${f} names a directory of the build machine: ${first}")
  endif()
endforeach()

file(GLOB package_files ${release}/lib/cmake/winutil/*.cmake)
foreach(f ${package_files})
  file(READ ${f} text)
  foreach(dir ${SOURCE} ${BUILD})
    string(FIND "${text}" "${dir}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${f} names ${dir}: the package only works on this machine")
    endif()
  endforeach()
endforeach()

# 2. The consumer, built against the Development component alone.
set(development ${WORK}/development)
run("configuring the consumer against the Development component" ${CMAKE_COMMAND}
    -S ${SOURCE}/examples/consumer -B ${WORK}/consumer -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_TOOLCHAIN_FILE=${development}/lib/cmake/winutil/mingw-i686.cmake
    -DCMAKE_PREFIX_PATH=${development})
set(jobs $ENV{PK_JOBS})
if(NOT jobs)
  cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
endif()
run("building the consumer" ${CMAKE_COMMAND} --build ${WORK}/consumer -j${jobs})
set(exe ${WORK}/consumer/consumer.exe)
run("objdump" ${OBJDUMP} -p ${exe})
# The names imported from rtl.dll: its block of the import table, up to the blank line.
string(FIND "${run_output}" "DLL Name: rtl.dll\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "consumer.exe does not import rtl.dll:\n${run_output}")
endif()
string(SUBSTRING "${run_output}" ${at} -1 rtl_imports)
string(FIND "${rtl_imports}" "\n\n" end)
string(SUBSTRING "${rtl_imports}" 0 ${end} rtl_imports)
foreach(name _Unwind_RaiseException __register_frame_info)
  if(NOT rtl_imports MATCHES "[ \t]${name}\n")
    message(FATAL_ERROR "consumer.exe does not take ${name} from rtl.dll:\n${rtl_imports}")
  endif()
endforeach()

# The quick start of both READMEs (the tree's and the release's), pasted as they stand: its
# CMake file and its program, built against the release with the release's toolchain file.
function(readme_block readme lang out)
  file(READ ${readme} text)
  string(FIND "${text}" "## Quick start" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${readme} has no quick start")
  endif()
  string(SUBSTRING "${text}" ${at} -1 text)
  string(FIND "${text}" "```${lang}\n" begin)
  if(begin EQUAL -1)
    message(FATAL_ERROR "the quick start of ${readme} has no ${lang} block")
  endif()
  string(LENGTH "```${lang}\n" skip)
  math(EXPR begin "${begin} + ${skip}")
  string(SUBSTRING "${text}" ${begin} -1 text)
  string(FIND "${text}" "```" end)
  string(SUBSTRING "${text}" 0 ${end} text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
foreach(readme ${SOURCE}/README.md ${release}/README.md)
  readme_block(${readme} cmake quick_cmake)
  readme_block(${readme} cpp quick_cpp)
  if(readme STREQUAL "${SOURCE}/README.md")
    set(first_cmake "${quick_cmake}")
    set(first_cpp "${quick_cpp}")
  elseif(NOT quick_cmake STREQUAL first_cmake OR NOT quick_cpp STREQUAL first_cpp)
    message(FATAL_ERROR "the release's README has another quick start than the tree's")
  endif()
endforeach()
file(WRITE ${WORK}/quickstart/app/CMakeLists.txt "${quick_cmake}")
file(WRITE ${WORK}/quickstart/app/app.cpp "${quick_cpp}")
run("configuring the quick start" ${CMAKE_COMMAND} -S ${WORK}/quickstart/app -B ${WORK}/quickstart/build
    -DCMAKE_TOOLCHAIN_FILE=${release}/lib/cmake/winutil/mingw-i686.cmake -DCMAKE_PREFIX_PATH=${release})
run("building the quick start" ${CMAKE_COMMAND} --build ${WORK}/quickstart/build -j${jobs})
# A debugger stepping into the library from the quick start's program finds the library's file
# and line: the static libraries' debug information came with the link, its file names relative.
set(app ${WORK}/quickstart/build/app.exe)
run("nm app.exe" ${NM} ${app})
if(NOT run_output MATCHES "([0-9a-f]+) T __ZN7winutil9GetTmpDir[A-Za-z0-9_]*\n")
  message(FATAL_ERROR "app.exe has no symbol of winutil::GetTmpDir:\n${run_output}")
endif()
run("addr2line GetTmpDir" ${ADDR2LINE} -e ${app} 0x${CMAKE_MATCH_1})
if(NOT run_output MATCHES "^\\./files/[a-z_]+\\.cpp:[1-9][0-9]*\n$")
  message(FATAL_ERROR "app.exe places winutil::GetTmpDir at no file and line of the library: ${run_output}")
endif()
# Under a toolchain that searches packages only below its root, the README's winutil_DIR finds it.
file(WRITE ${WORK}/quickstart/only.cmake
     "include(${release}/lib/cmake/winutil/mingw-i686.cmake)\nset(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)\n")
run("configuring the quick start with CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY" ${CMAKE_COMMAND}
    -S ${WORK}/quickstart/app -B ${WORK}/quickstart/only -DCMAKE_TOOLCHAIN_FILE=${WORK}/quickstart/only.cmake
    -Dwinutil_DIR=${release}/lib/cmake/winutil)

# The library leaves a consumer's own names, SDK settings and macros alone, and every installed
# header compiles on its own (tests/package).
run("configuring the clash consumer" ${CMAKE_COMMAND} -S ${SOURCE}/tests/package -B ${WORK}/clash
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=${SOURCE}/cmake/mingw-i686.cmake
    -DCMAKE_PREFIX_PATH=${release} -DPK_RELEASE=${release})
run("building the clash consumer" ${CMAKE_COMMAND} --build ${WORK}/clash -j${jobs})
# The executable glue goes into executables only: a DLL (which passes its notifications on from
# its DllMain) never carries it.
run("objdump -t consumer.exe" ${OBJDUMP} -t ${exe})
if(NOT run_output MATCHES "_PkExeLibraryGlue")
  message(FATAL_ERROR "consumer.exe lacks the executable glue")
endif()
file(GLOB plaindll ${WORK}/clash/*plaindll.dll)
if(NOT plaindll)
  message(FATAL_ERROR "the consumer's DLL plaindll was not built in ${WORK}/clash")
endif()
run("objdump -t plaindll.dll" ${OBJDUMP} -t ${plaindll})
if(run_output MATCHES "_PkExeLibraryGlue")
  message(FATAL_ERROR "the consumer's DLL carries the executable glue")
endif()
if(NOT run_output MATCHES "_DllMain@12")
  message(FATAL_ERROR "PK_LIBRARY_DLLMAIN gave the consumer's DLL no DllMain")
endif()
# Below Windows XP the headers stop with their one sentence.
file(WRITE ${WORK}/old-sdk/old.cpp "#define _WIN32_WINNT 0x0500\n#include <windows.h>\n#include \"base/owners.h\"\n")
execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -I${release}/include ${WORK}/old-sdk/old.cpp
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "winutil needs _WIN32_WINNT 0x0501 \\(Windows XP\\) or later")
  message(FATAL_ERROR "a consumer below Windows XP was not told so in one sentence (${rc}):\n${err}")
endif()
# Below C++20 every installed header stops with its one sentence, before anything else fails
# (the compile stops at its first error, which must be that sentence).
file(GLOB_RECURSE headers RELATIVE ${release}/include ${release}/include/*.h)
foreach(header ${headers})
  file(WRITE ${WORK}/cxx17/h.cpp "#include \"${header}\"\n")
  execute_process(COMMAND ${CXX} -std=c++17 -Wfatal-errors -fsyntax-only -I${release}/include ${WORK}/cxx17/h.cpp
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc EQUAL 0 OR NOT err MATCHES "error: #error \"winutil needs C\\+\\+20\"")
    message(FATAL_ERROR "${header}, compiled as C++17, did not stop with \"winutil needs C++20\" (${rc}):\n${err}")
  endif()
endforeach()

# The version forms of the README: a two-part version with EXACT finds nothing (the package's
# version has four parts), the full version with EXACT and a range do.
file(READ ${release}/lib/cmake/winutil/winutilConfigVersion.cmake version_file)
if(NOT version_file MATCHES "set\\(PACKAGE_VERSION \"([0-9.]+)\"\\)")
  message(FATAL_ERROR "winutilConfigVersion.cmake sets no PACKAGE_VERSION")
endif()
set(package_version ${CMAKE_MATCH_1})
file(WRITE ${WORK}/versions/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(versions LANGUAGES CXX RC)
foreach(request \"2.1 EXACT\" \"${package_version} EXACT\" \"2.1...<2.2\" \"2.1\" \"3.0\")
  separate_arguments(args UNIX_COMMAND \"\${request}\")
  find_package(winutil \${args} QUIET)
  message(STATUS \"find \${request}: \${winutil_FOUND}\")
  unset(winutil_FOUND)
endforeach()
")
run("configuring find_package with versions" ${CMAKE_COMMAND} -S ${WORK}/versions -B ${WORK}/versions/build
    -DCMAKE_TOOLCHAIN_FILE=${release}/lib/cmake/winutil/mingw-i686.cmake -DCMAKE_PREFIX_PATH=${release})
foreach(expected "2.1 EXACT: 0" "${package_version} EXACT: 1" "2.1...<2.2: 1" "2.1: 1" "3.0: 0")
  if(NOT run_output MATCHES "-- find ${expected}\n")
    message(FATAL_ERROR "find_package(winutil ...) did not give \"${expected}\":\n${run_output}")
  endif()
endforeach()

# A 64-bit configuration is told in one sentence what the package is for; the version file
# must not turn it away first with a bare version.
file(WRITE ${WORK}/host64/CMakeLists.txt
     "cmake_minimum_required(VERSION 3.25)\nproject(host64 LANGUAGES CXX)\nfind_package(winutil 2.1 REQUIRED)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/host64 -B ${WORK}/host64/build -DCMAKE_PREFIX_PATH=${release}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \t\r\n]+" " " err_flat "${err}")
if(rc EQUAL 0 OR NOT err_flat MATCHES "winutil is a library for 32-bit Windows built with mingw-w64")
  message(FATAL_ERROR "a 64-bit configuration was not told what the package is for (${rc}):\n${err}")
endif()

# 3. Run it under Wine.
if(NOT DEFINED ENV{WINEPREFIX})
  set(ENV{WINEPREFIX} ${BUILD}/wineprefix)
endif()
file(GLOB old_logs $ENV{WINEPREFIX}/drive_c/users/*/Temp/consumer*.log)
if(old_logs)
  file(REMOVE ${old_logs})
endif()
# The trace marker: the consumer's clean-up at exit (which its source does nothing for) must
# end the file with a clean unload summary.
file(GLOB temps LIST_DIRECTORIES true $ENV{WINEPREFIX}/drive_c/users/*/Temp)
foreach(temp ${temps})
  file(WRITE "${temp}/consumer.$s$" "")
endforeach()
# The library's messages are English because the consumer chose it (SetLanguageId): its command
# line names no language, and the prefix keeps its Russian locale, which the tests running beside
# this one depend on (a process started under another locale rewrites the prefix's).
run("consumer.exe" ${SOURCE}/cmake/wine-run.sh ${exe} /DebuggingClasses=*)
set(output "${run_output}")
string(REPLACE "." "\\." version_pattern "${package_version}")
foreach(expected
    "INFO consumer started\n"
    "Product name: [^\n(]+\n"
    "Windows version: [1-9][0-9]*\\.[0-9]+ build [0-9]+\n"
    "Caught: Error opening service manager: [^\n]+ \\(00000005h, OpenSCManagerA\\)\n"
    "Runtime string: made by rtl\\.dll \\(length 15, references 1\\)\n"
    "winutil ${version_pattern} \\(headers ${version_pattern}\\)\n")
  if(NOT output MATCHES "${expected}")
    message(FATAL_ERROR "consumer.exe printed no line matching \"${expected}\":\n${output}")
  endif()
endforeach()
file(GLOB logs $ENV{WINEPREFIX}/drive_c/users/*/Temp/consumer*.log)
if(NOT logs)
  message(FATAL_ERROR "consumer.exe wrote no debug log under $ENV{WINEPREFIX}/drive_c/users/*/Temp")
endif()
file(READ ${logs} log)
if(NOT log MATCHES "\tINFO\tconsumer\tstarted")
  message(FATAL_ERROR "the debug log lacks the consumer's entry:\n${log}")
endif()
foreach(temp ${temps})
  file(REMOVE "${temp}/consumer.$s$")
endforeach()
if(NOT log MATCHES "\tSYS\tAPPLFREE\tKGLBINFN\t0000000000\t00000000h\t(0,0;)+\r?\n$")
  message(FATAL_ERROR "the consumer's trace does not end with a clean unload summary:\n${log}")
endif()
file(STRINGS ${SOURCE}/examples/consumer/consumer.cpp glue_includes REGEX "#include .*(exeglue|libinit)")
if(glue_includes)
  message(FATAL_ERROR "the consumer includes a glue header: ${glue_includes}")
endif()
run("the quick start's app.exe" ${SOURCE}/cmake/wine-run.sh ${WORK}/quickstart/build/app.exe)
if(NOT run_output MATCHES "^temporary directory: [A-Z]:\\\\[^\n]*\\\\\r?\n$")
  message(FATAL_ERROR "the quick start's app.exe printed:\n${run_output}")
endif()

# The programs, from the Runtime component alone: the host loads the module, which needs
# rtl.dll beside it, and names the module's version; the tools answer.
set(runtime_bin ${WORK}/runtime/bin)
run("veldohost.exe of the Runtime component" ${SOURCE}/cmake/wine-run.sh ${runtime_bin}/veldohost.exe
    http://www.Example.com/)
foreach(expected "Plug-in: Mirandel\n" "Version: ${version_pattern}\n" "http://www\\.Example\\.com/ -> Example\\.com\n"
                 "Module unloaded\n")
  if(NOT run_output MATCHES "${expected}")
    message(FATAL_ERROR "veldohost.exe of the Runtime component printed no line matching \"${expected}\":\n${run_output}")
  endif()
endforeach()
run("portakit.exe of the Runtime component" ${SOURCE}/cmake/wine-run.sh ${runtime_bin}/portakit.exe WAIT 0)
foreach(tool dbgtool tracereport)
  run("${tool}.exe --help of the Runtime component" ${SOURCE}/cmake/wine-run.sh ${runtime_bin}/${tool}.exe --help)
  if(NOT run_output MATCHES "${tool}")
    message(FATAL_ERROR "${tool}.exe --help of the Runtime component printed no usage:\n${run_output}")
  endif()
endforeach()
message("${top}.zip, unpacked and used by consumer.exe:\n${output}")

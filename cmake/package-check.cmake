# The release as a user gets it (the CTest test package_consumer, cmake/install.cmake):
#   cmake -DSOURCE=<source> -DBUILD=<win32 build> -DWORK=<scratch> -DOBJDUMP=<objdump>
#         -DCXX=<the cross compiler> -P package-check.cmake
# 1. `cmake --install` into WORK/install, CPack's ZIP into WORK/cpack, the ZIP unpacked into
#    WORK/unpacked: the ZIP holds exactly the install tree, with the programs, the headers by
#    folder, the CMake package and the message table, and no path of the build machine.
# 2. examples/consumer is configured against the unpacked ZIP with find_package(winutil) and
#    built; the program must import its unwinder from rtl.dll.
#    tests/package, a consumer with names and SDK settings of its own, builds against it too,
#    and so does the quick start of both READMEs, as it stands there.
# 3. It runs under Wine (the session's prefix) and must print what the library gives it, log to
#    its debug log file, and, with the trace marker present, end that file with a clean unload
#    summary, although its source does nothing for the clean-up.
cmake_minimum_required(VERSION 3.25)
foreach(var SOURCE BUILD WORK OBJDUMP CXX)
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
foreach(f LICENSE THIRD-PARTY-NOTICES README.md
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

# 2. The consumer, built against the unpacked release only.
run("configuring the consumer" ${CMAKE_COMMAND} -S ${SOURCE}/examples/consumer -B ${WORK}/consumer
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=${release}/lib/cmake/winutil/mingw-i686.cmake
    -DCMAKE_PREFIX_PATH=${release})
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
# English, so that the system's error text is English too.
set(ENV{PK_LANG} en_US.UTF-8)
run("consumer.exe" ${SOURCE}/cmake/wine-run.sh ${exe} /DebuggingClasses=* /LangIdValue=en)
set(output "${run_output}")
foreach(expected
    "INFO consumer started\n"
    "Product name: [^\n(]+\n"
    "Windows version: [1-9][0-9]*\\.[0-9]+ build [0-9]+\n"
    "Caught: Error opening service manager: [^\n]+ \\(00000005h, OpenSCManagerA\\)\n"
    "Runtime string: made by rtl\\.dll \\(length 15, references 1\\)\n")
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
message("${top}.zip, unpacked and used by consumer.exe:\n${output}")

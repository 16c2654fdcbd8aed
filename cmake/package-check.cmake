# The release as a user gets it (the CTest test package_consumer, cmake/install.cmake):
#   cmake -DSOURCE=<source> -DBUILD=<win32 build> -DWORK=<scratch> -DOBJDUMP=<objdump>
#         -DCXX=<the cross compiler> -P package-check.cmake
# 1. `cmake --install` into WORK/install, CPack's ZIP into WORK/cpack, the ZIP unpacked into
#    WORK/unpacked: the ZIP holds exactly the install tree, with the programs, the headers by
#    folder, the CMake package and the message table, and no path of the build machine.
# 2. examples/consumer is configured against the unpacked ZIP with find_package(winutil) and
#    built; the program must import its unwinder from rtl.dll.
#    tests/package, a consumer with names and SDK settings of its own, builds against it too.
# 3. It runs under Wine (the session's prefix) and must print what the library gives it, and log
#    to its debug log file.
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
file(GLOB zips ${WORK}/cpack/*.zip)
list(LENGTH zips n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "cpack made ${n} ZIP files in ${WORK}/cpack: ${zips}")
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
foreach(f bin/VELDOMirandel.dll bin/rtl.dll bin/portakit.exe bin/dbgtool.exe bin/tracereport.exe
          include/text/strings.h include/diagnostics/debuglog.h include/runtime/rtlstring.h
          lib/cmake/winutil/winutilConfig.cmake lib/cmake/winutil/winutilConfigVersion.cmake
          lib/cmake/winutil/winutilTargets.cmake share/winutil/messages.rc)
  if(NOT f IN_LIST packed)
    message(FATAL_ERROR "the ZIP lacks ${f}")
  endif()
endforeach()
foreach(f ${packed})
  if(IS_SYMLINK ${release}/${f})
    message(FATAL_ERROR "${f} is a symbolic link in the ZIP")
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
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=${SOURCE}/cmake/mingw-i686.cmake
    -DCMAKE_PREFIX_PATH=${release})
run("building the consumer" ${CMAKE_COMMAND} --build ${WORK}/consumer -j4)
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

# The library leaves a consumer's own names, SDK settings and macros alone, and every installed
# header compiles on its own (tests/package).
run("configuring the clash consumer" ${CMAKE_COMMAND} -S ${SOURCE}/tests/package -B ${WORK}/clash
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=${SOURCE}/cmake/mingw-i686.cmake
    -DCMAKE_PREFIX_PATH=${release} -DPK_RELEASE=${release})
run("building the clash consumer" ${CMAKE_COMMAND} --build ${WORK}/clash -j4)
# Below Windows XP the headers stop with their one sentence.
file(WRITE ${WORK}/old-sdk/old.cpp "#define _WIN32_WINNT 0x0500\n#include <windows.h>\n#include \"base/owners.h\"\n")
execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -I${release}/include ${WORK}/old-sdk/old.cpp
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "winutil needs _WIN32_WINNT 0x0501 \\(Windows XP\\) or later")
  message(FATAL_ERROR "a consumer below Windows XP was not told so in one sentence (${rc}):\n${err}")
endif()

# 3. Run it under Wine.
if(NOT DEFINED ENV{WINEPREFIX})
  set(ENV{WINEPREFIX} ${BUILD}/wineprefix)
endif()
file(GLOB old_logs $ENV{WINEPREFIX}/drive_c/users/*/Temp/consumer*.log)
if(old_logs)
  file(REMOVE ${old_logs})
endif()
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
message("${top}.zip, unpacked and used by consumer.exe:\n${output}")

# `cmake --build <empty tree> --target install` (the CTest test install_fresh_tree): the install
# target builds what it installs before installing it.
#   cmake -DSOURCE=<source> -DWORK=<scratch> -DTOOLCHAIN=<toolchain file> -P install-fresh-check.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var SOURCE WORK TOOLCHAIN)
  if(NOT ${var})
    message(FATAL_ERROR "install-fresh-check.cmake needs -D${var}=...")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/build -DCMAKE_BUILD_TYPE=Release
                        -DPK_RELEASE_ONLY=ON -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
                        -DCMAKE_INSTALL_PREFIX=${WORK}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the fresh tree failed (${rc}):\n${err}")
endif()
set(jobs $ENV{PK_JOBS})
if(NOT jobs)
  cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build --target install -j${jobs}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "--target install on the fresh tree failed (${rc}):\n${err}\n${out}")
endif()
foreach(f bin/VELDOMirandel.dll bin/rtl.dll lib/librtl_static.a lib/libwinutil_text.a
          lib/cmake/winutil/winutilTargets.cmake include/text/strings.h)
  if(NOT EXISTS ${WORK}/prefix/${f})
    message(FATAL_ERROR "--target install on the fresh tree left out ${f}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
message("--target install on a fresh tree built and installed the release")

# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the staged install tree, before it is zipped: each
# program and DLL in bin/ gives its symbols to a separate <name>.debug file and is stripped,
# keeping a debug link to that file (name and checksum). The .debug files are zipped beside the
# release as <package>-dbg.zip, in the same folders, so that a debugger given both trees finds
# them by the link.
if(NOT CPACK_TEMPORARY_INSTALL_DIRECTORY OR NOT CPACK_PK_OBJCOPY)
  message(FATAL_ERROR "debug-symbols.cmake runs inside CPack, with CPACK_PK_OBJCOPY set")
endif()
set(stage ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
set(top ${CPACK_PACKAGE_FILE_NAME})
# The staged tree holds the package's top folder when CPack includes it.
if(IS_DIRECTORY ${stage}/${top})
  set(root ${stage}/${top})
else()
  set(root ${stage})
endif()
set(dbg ${CPACK_TOPLEVEL_DIRECTORY}/debug-symbols)
file(REMOVE_RECURSE ${dbg})
file(MAKE_DIRECTORY ${dbg}/${top}/bin)
file(GLOB binaries ${root}/bin/*.exe ${root}/bin/*.dll)
if(NOT binaries)
  message(FATAL_ERROR "no programs or DLLs under ${root}/bin")
endif()
foreach(binary ${binaries})
  get_filename_component(name ${binary} NAME)
  set(symbols ${dbg}/${top}/bin/${name}.debug)
  execute_process(COMMAND ${CPACK_PK_OBJCOPY} --only-keep-debug ${binary} ${symbols} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objcopy --only-keep-debug ${name} failed (${rc})")
  endif()
  execute_process(COMMAND ${CPACK_PK_OBJCOPY} --strip-all --add-gnu-debuglink=${symbols} ${binary}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objcopy --strip-all --add-gnu-debuglink ${name} failed (${rc})")
  endif()
endforeach()
# The static libraries keep their debug information: a program's link carries it into the
# program, where its debugger finds the library's files and lines beside the program's own. A
# separate file would not help there, since nothing links against it.
set(out ${CPACK_PACKAGE_DIRECTORY})
if(NOT out)
  set(out ${CPACK_TOPLEVEL_DIRECTORY}/..)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E chdir ${dbg} ${CMAKE_COMMAND} -E tar cf ${out}/${top}-dbg.zip
                        --format=zip ${top} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zipping the debug symbols into ${out}/${top}-dbg.zip failed (${rc})")
endif()

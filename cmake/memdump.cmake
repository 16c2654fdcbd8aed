# The memory-dump program: sysinfo/memdump.asm is assembled with nasm into a 16-bit MZ
# executable, checked to be exactly 4080 bytes, and turned into the C++ constant
# kMemDumpProgram that the library carries (sysinfo/physmem.h).
#
# Included from sysinfo/CMakeLists.txt after the layer is declared; the same file, run with
# `cmake -P`, writes the generated source.

if(CMAKE_SCRIPT_MODE_FILE)
  # cmake -DIN=<program> -DOUT=<source> -DSIZE=<bytes> -P memdump.cmake
  file(SIZE "${IN}" size)
  if(NOT size EQUAL SIZE)
    message(FATAL_ERROR "memory-dump program is ${size} bytes, expected ${SIZE}")
  endif()
  file(READ "${IN}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REPEAT "0x[0-9a-f][0-9a-f]," 16 row)
  string(REGEX REPLACE "(${row})" "\\1\n  " bytes "${bytes}")
  file(WRITE "${OUT}.new"
    "// Generated from sysinfo/memdump.asm at build time; do not edit.\n"
    "#include \"sysinfo/physmem.h\"\n\n"
    "const unsigned char winutil::kMemDumpProgram[winutil::kMemDumpProgramSize] = {\n  ${bytes}\n};\n")
  file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUT}.new")
  return()
endif()

if(PK_WIN32)
  find_program(PK_NASM nasm REQUIRED)
  set(pk_memdump_asm ${CMAKE_SOURCE_DIR}/sysinfo/memdump.asm)
  set(pk_memdump_exe ${CMAKE_BINARY_DIR}/generated/MEMDUMP.EXE)
  set(pk_memdump_cpp ${CMAKE_BINARY_DIR}/generated/memdump_program.cpp)
  add_custom_command(
    OUTPUT ${pk_memdump_exe}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND ${PK_NASM} -f bin -o ${pk_memdump_exe} ${pk_memdump_asm}
    DEPENDS ${pk_memdump_asm}
    COMMENT "Assembling the memory-dump program"
    VERBATIM)
  add_custom_command(
    OUTPUT ${pk_memdump_cpp}
    COMMAND ${CMAKE_COMMAND} -DIN=${pk_memdump_exe} -DOUT=${pk_memdump_cpp} -DSIZE=4080
            -P ${CMAKE_SOURCE_DIR}/cmake/memdump.cmake
    DEPENDS ${pk_memdump_exe} ${CMAKE_SOURCE_DIR}/cmake/memdump.cmake
    COMMENT "Embedding the memory-dump program"
    VERBATIM)
  target_sources(winutil_sysinfo PRIVATE ${pk_memdump_cpp})
  # The program file itself, for the tests that run it on its own.
  add_custom_target(memdump_program DEPENDS ${pk_memdump_exe})
endif()

# pk_flags: the compile and link settings of every target of the project. Each library links it
# PUBLIC, so whatever links a library gets it too; a program or DLL that links no library of the
# project links it itself. pk_check_flags (cmake/layers.cmake) makes sure none is left out.
add_library(pk_flags INTERFACE)
# The headers are C++20, also for a project that links the installed library (winutil::pk_flags);
# the warning level is this project's own choice and stays in its build.
target_compile_features(pk_flags INTERFACE cxx_std_20)
target_compile_options(pk_flags INTERFACE "$<BUILD_INTERFACE:-Wall;-Wextra>")

if(PK_WIN32)
  # The project's own sources build for Windows XP, without the SDK's min/max macros and the
  # rarely used parts of <windows.h>. These settings stay in this build: a project that links
  # the installed library keeps its own (the headers work with the SDK's defaults and with any
  # _WIN32_WINNT from XP on).
  target_compile_definitions(pk_flags INTERFACE
    "$<BUILD_INTERFACE:WIN32_LEAN_AND_MEAN;NOMINMAX;_WIN32_WINNT=0x0501;WINVER=0x0501>")
  # Nothing beside the programs but the runtime DLL: libgcc, libstdc++ and winpthread are static.
  target_link_options(pk_flags INTERFACE -static -static-libgcc -static-libstdc++)
  # A release build carries debug information too: the release moves it out of the programs and
  # DLLs into the debug-symbol ZIP (cmake/debug-symbols.cmake), so a crash can be symbolised.
  target_compile_options(pk_flags INTERFACE "$<BUILD_INTERFACE:$<$<CONFIG:Release>:-g>>")
  # The debug information names no directory of this machine: sources as "text/strings.cpp",
  # relative to the source root, and the compiling directory as ".", so that a debugger finds a
  # file below whatever folder it is given (gdb: `directory <source tree>`). The layers' header
  # folders in the build tree are mapped the same way (pk_export_headers), so a header reads as
  # "text/strings.h", its path under include/ in the release. GCC applies the last map that
  # matches, so the wider ones come first.
  target_compile_options(pk_flags INTERFACE
    "$<BUILD_INTERFACE:-fdebug-prefix-map=${CMAKE_SOURCE_DIR}/=>"
    "$<BUILD_INTERFACE:-fdebug-prefix-map=$<TARGET_PROPERTY:BINARY_DIR>=.>")
endif()

if(PK_SANITIZE AND NOT PK_WIN32)
  target_compile_options(pk_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                            -fno-sanitize-recover=all)
  target_link_options(pk_flags INTERFACE -fsanitize=address,undefined)
endif()

# The fuzz builds' coverage feedback from the library itself, not only from the entry points.
# Only the libraries' fuzz twins carry it (pk_add_layer); the libraries keep their own flags.
if(PK_FUZZ)
  add_library(pk_fuzz_coverage INTERFACE)
  # Optimised: at -O0 with the sanitizers and the coverage hooks the scanners ran five times
  # slower under the fuzzer.
  target_compile_options(pk_fuzz_coverage INTERFACE -fsanitize=fuzzer-no-link -O2)
endif()

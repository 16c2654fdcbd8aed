# The library's layers, one static library each.
#
#   pk_add_layer(<target>
#     HEADERS        <header>...   the layer's headers, included as "<folder>/<header>"
#     INTERNAL_HEADERS <header>... headers of the layer's own sources only, included the same way
#     SOURCES        <source>...   portable: built in both configurations
#     WIN32_SOURCES  <source>...   Windows-only (win32 build); never a *_native.cpp
#     NATIVE_SOURCES <source>...   the native stand-ins (*_native.cpp) of Windows-only sources
#     DEPENDS        <target>...   the lower layers whose headers this one includes
#     WIN32_LIBS     <library>...  the system libraries it calls (win32 build))
#
# Paths are relative to the folder's CMakeLists.txt. A layer without sources in a configuration
# is an INTERFACE library there: its headers, nothing to link.
#
# A layer's headers are visible only to what links the layer. They are linked one by one into
# <build>/include/<target>/<folder>/, and that directory, not the source tree, is the layer's
# include path. A lower layer that includes an upper layer's header therefore does not compile:
# the header is not on its include path. A layer's internal headers are linked the same way into
# <build>/include/<target>-internal/, which only the layer's own sources see: nothing that links
# the layer can include them, and they are not installed.
#
# With PK_FUZZ each layer gets a twin, <target>_fuzz, built from the same sources with the
# fuzzers' coverage instrumentation, for the fuzz targets only.
#
# Each target's headers are listed in its property PK_HEADERS (paths from the source root), for
# cmake/install.cmake, which installs them as real files under include/<folder>/.

# Links `headers` (paths relative to the calling folder) into the directory `root`, as
# "<folder>/<header>" below it, and sets `out` to those paths from the source root.
function(pk_link_headers target root out)
  file(REMOVE_RECURSE ${root})
  set(rels)
  foreach(h ${ARGN})
    set(abs ${CMAKE_CURRENT_SOURCE_DIR}/${h})
    if(NOT EXISTS ${abs})
      message(FATAL_ERROR "${target}: no header ${h} in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    get_filename_component(dir ${root}/${rel} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${abs} ${root}/${rel} SYMBOLIC)
    list(APPEND rels ${rel})
  endforeach()
  if(PK_WIN32)
    # After the source root's map in pk_flags (cmake/flags.cmake): the more specific map wins.
    target_compile_options(pk_flags INTERFACE "$<BUILD_INTERFACE:-fdebug-prefix-map=${root}/=>")
  endif()
  set(${out} ${rels} PARENT_SCOPE)
endfunction()

# Makes `headers` (paths relative to the calling folder) visible to what links `target`.
function(pk_export_headers target scope)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  pk_link_headers(${target} ${root} rels ${ARGN})
  set_property(TARGET ${target} APPEND PROPERTY PK_HEADERS ${rels})
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${root}> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endfunction()

# Makes `headers` visible to the sources of `target` alone.
function(pk_internal_headers target)
  if(NOT ARGN)
    return()
  endif()
  set(root ${CMAKE_BINARY_DIR}/include/${target}-internal)
  pk_link_headers(${target} ${root} rels ${ARGN})
  target_include_directories(${target} PRIVATE $<BUILD_INTERFACE:${root}>)
endfunction()

function(pk_add_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" ""
                        "HEADERS;INTERNAL_HEADERS;SOURCES;WIN32_SOURCES;NATIVE_SOURCES;DEPENDS;WIN32_LIBS")
  # The folders are the layers: each layer is one top-level folder of its own, and its files
  # are that folder's, so a reader of the tree sees the same arrows as the linker.
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(folder STREQUAL "" OR folder MATCHES "/")
    message(FATAL_ERROR "${name}: a layer is a top-level folder of its own, not '${folder}'")
  endif()
  get_property(taken GLOBAL PROPERTY PK_LAYER_FOLDERS_TAKEN)
  if(folder IN_LIST taken)
    message(FATAL_ERROR "${name}: folder ${folder}/ already holds another layer")
  endif()
  set_property(GLOBAL APPEND PROPERTY PK_LAYER_FOLDERS_TAKEN ${folder})
  foreach(f ${arg_HEADERS} ${arg_INTERNAL_HEADERS} ${arg_SOURCES} ${arg_WIN32_SOURCES} ${arg_NATIVE_SOURCES})
    if(f MATCHES "(^|/)\\.\\.(/|$)" OR IS_ABSOLUTE "${f}")
      message(FATAL_ERROR "${name}: ${f} lies outside the layer's folder ${folder}/")
    endif()
  endforeach()

  foreach(s ${arg_SOURCES})
    if(s MATCHES "_(win|native)\\.cpp$")
      message(FATAL_ERROR "${name}: ${s} is not portable; list it under WIN32_SOURCES or NATIVE_SOURCES")
    endif()
  endforeach()
  foreach(s ${arg_WIN32_SOURCES})
    if(s MATCHES "_native\\.cpp$")
      message(FATAL_ERROR "${name}: ${s} is a native stand-in; list it under NATIVE_SOURCES")
    endif()
  endforeach()
  foreach(s ${arg_NATIVE_SOURCES})
    if(NOT s MATCHES "_native\\.cpp$")
      message(FATAL_ERROR "${name}: a native stand-in is named *_native.cpp, not ${s}")
    endif()
  endforeach()

  set(srcs ${arg_SOURCES})
  if(PK_WIN32)
    list(APPEND srcs ${arg_WIN32_SOURCES})
    set(libs ${arg_WIN32_LIBS})
  else()
    list(APPEND srcs ${arg_NATIVE_SOURCES})
    set(libs)
  endif()

  set(twin_suffixes "")
  if(PK_FUZZ)
    list(APPEND twin_suffixes _fuzz)
  endif()
  foreach(suffix "" ${twin_suffixes})
    set(target ${name}${suffix})
    set(deps)
    foreach(d ${arg_DEPENDS})
      # An internal layer (PK_INTERNAL_LAYERS) is not exported: its headers are installed with
      # the others, and an installed layer needs nothing else of it.
      if(d IN_LIST PK_INTERNAL_LAYERS)
        list(APPEND deps $<BUILD_INTERFACE:${d}${suffix}>)
      else()
        list(APPEND deps ${d}${suffix})
      endif()
    endforeach()
    if(srcs)
      add_library(${target} STATIC ${srcs})
      set(scope PUBLIC)
    else()
      add_library(${target} INTERFACE)
      set(scope INTERFACE)
    endif()
    pk_export_headers(${target} ${scope} ${arg_HEADERS})
    if(arg_INTERNAL_HEADERS AND NOT srcs)
      message(FATAL_ERROR "${name}: internal headers need sources of the layer to include them")
    endif()
    pk_internal_headers(${target} ${arg_INTERNAL_HEADERS})
    target_link_libraries(${target} ${scope} $<BUILD_INTERFACE:pk_flags> ${deps} ${libs})
    pk_installed_flags(${target} ${scope})
    if(suffix STREQUAL "_fuzz" AND srcs)
      target_link_libraries(${target} PRIVATE pk_fuzz_coverage)
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endforeach()
endfunction()

# What pk_flags gives a project that links the installed library: the internal targets
# (pk_flags, the internal layers) are not exported, so each exported target carries it itself.
function(pk_installed_flags target scope)
  target_compile_features(${target} ${scope} cxx_std_20)
  if(PK_WIN32)
    target_link_options(${target} ${scope} $<INSTALL_INTERFACE:-static> $<INSTALL_INTERFACE:-static-libgcc>
                        $<INSTALL_INTERFACE:-static-libstdc++>)
  endif()
endfunction()

# An umbrella over layers (and their fuzz twins): what the programs link.
function(pk_add_umbrella name)
  add_library(${name} INTERFACE)
  foreach(layer ${ARGN})
    if(layer IN_LIST PK_INTERNAL_LAYERS)
      target_link_libraries(${name} INTERFACE $<BUILD_INTERFACE:${layer}>)
    else()
      target_link_libraries(${name} INTERFACE ${layer})
    endif()
  endforeach()
  if(PK_FUZZ)
    set(twins)
    foreach(layer ${ARGN})
      list(APPEND twins ${layer}_fuzz)
    endforeach()
    add_library(${name}_fuzz INTERFACE)
    target_link_libraries(${name}_fuzz INTERFACE ${twins})
  endif()
endfunction()

# Every program and library of the project links pk_flags, directly or through a library:
# without it a win32 binary would need the compiler's runtime DLLs beside it. Checked over the
# targets of the source tree (GoogleTest's own folder included) once everything is declared.
function(pk_check_flags)
  set(dirs ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest)
  set(all_dirs)
  while(dirs)
    list(POP_FRONT dirs d)
    list(APPEND all_dirs ${d})
    get_property(subs DIRECTORY ${d} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subs})
  endwhile()
  set(missing)
  foreach(d ${all_dirs})
    get_property(targets DIRECTORY ${d} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY)$")
        continue()
      endif()
      pk_links_flags(${t} found)
      if(NOT found)
        list(APPEND missing ${t})
      endif()
    endforeach()
  endforeach()
  if(missing)
    message(FATAL_ERROR "These targets link neither pk_flags nor a library of the project: ${missing}")
  endif()
endfunction()

# Whether target links pk_flags, directly or through the libraries it links.
function(pk_links_flags target out)
  set(todo ${target})
  set(seen)
  while(todo)
    list(POP_FRONT todo t)
    if(t STREQUAL "pk_flags")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    set(props INTERFACE_LINK_LIBRARIES)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND props LINK_LIBRARIES)
    endif()
    foreach(p ${props})
      get_target_property(libs ${t} ${p})
      if(libs)
        foreach(l ${libs})
          string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
          string(REGEX REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1" l "${l}")
          list(APPEND todo ${l})
        endforeach()
      endif()
    endforeach()
  endwhile()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

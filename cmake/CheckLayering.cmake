# Fails when a layer uses a higher one: a source that includes a higher layer's header, a CMake file
# that reaches into a higher layer's folder, or a target that links, depends on or takes include
# folders from one.
#
# cmake -DSOURCE_DIR=<tree> -DLAYERS=<lowest,...,highest> -DTARGET_USES=<file> -P CheckLayering.cmake
# TARGET_USES holds "layer|target|what|used|used layer" lines, written when the tree is configured.

string(REPLACE "," ";" layers "${LAYERS}")
set(rank 0)
foreach(layer IN LISTS layers)
  set(rank_${layer} ${rank})
  math(EXPR rank "${rank} + 1")
endforeach()

set(violations "")
macro(judge layer used_layer what)
  if(rank_${used_layer} GREATER rank_${layer})
    string(APPEND violations "  ${layer} -> ${used_layer}: ${what}\n")
  endif()
endmacro()

# Each header a layer publishes, by the name it is included as: its path below an include folder,
# or below the folder of the shared kernel sources. The include folders of each layer are kept
# too, to resolve relative names through them.
foreach(layer IN LISTS layers)
  set(include_roots_${layer} "")
  file(GLOB_RECURSE headers ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.hpp ${SOURCE_DIR}/${layer}/*.cuh)
  foreach(header IN LISTS headers)
    # One test per if(): a failed MATCHES clears the groups of an earlier one.
    if(header MATCHES "/include/(.+)$")
      set("header_layer_${CMAKE_MATCH_1}" ${layer})
      string(FIND "${header}" "/include/" at)
      string(SUBSTRING "${header}" 0 ${at} root)
      list(APPEND include_roots_${layer} "${root}/include")
    elseif(header MATCHES "/shaders/(.+)$")
      set("header_layer_${CMAKE_MATCH_1}" ${layer})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES include_roots_${layer})
endforeach()

# The layer a file of the tree lies in; empty for one outside the layers.
function(layer_of_file path out)
  set(layer "")
  file(RELATIVE_PATH relative ${SOURCE_DIR} ${path})
  string(REGEX MATCH "^[^/]+" top "${relative}")
  if(DEFINED rank_${top})
    set(layer ${top})
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# The layer of the header that `source` of `layer` includes as `name` (written between quotes
# when `quoted`), empty when it is none of the layers'. A relative name is resolved as the compiler
# does: beside the including file first, then, for a name that climbs with "..", below the
# layer's include folders; any other name is looked up among the published headers.
function(included_layer source layer name quoted out)
  set(candidates "")
  if(quoted)
    get_filename_component(folder ${source} DIRECTORY)
    list(APPEND candidates ${folder})
  endif()
  if(name MATCHES "(^|/)\\.\\.(/|$)")
    list(APPEND candidates ${include_roots_${layer}})
  endif()
  foreach(base IN LISTS candidates)
    cmake_path(ABSOLUTE_PATH name BASE_DIRECTORY ${base} NORMALIZE OUTPUT_VARIABLE resolved)
    if(EXISTS ${resolved} AND NOT IS_DIRECTORY ${resolved})
      layer_of_file(${resolved} found)
      set(${out} "${found}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  if(DEFINED "header_layer_${name}")
    set(${out} "${header_layer_${name}}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

foreach(layer IN LISTS layers)
  file(GLOB_RECURSE sources
    ${SOURCE_DIR}/${layer}/*.h ${SOURCE_DIR}/${layer}/*.hpp ${SOURCE_DIR}/${layer}/*.c
    ${SOURCE_DIR}/${layer}/*.cpp ${SOURCE_DIR}/${layer}/*.cl ${SOURCE_DIR}/${layer}/*.cuh ${SOURCE_DIR}/${layer}/*.cu)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" name "${line}")
      string(REGEX MATCH "include[ \t]*\"" quoted "${line}")
      included_layer(${source} ${layer} "${name}" "${quoted}" used_layer)
      if(used_layer)
        file(RELATIVE_PATH relative ${SOURCE_DIR} ${source})
        judge(${layer} ${used_layer} "${relative} includes ${name}")
      endif()
    endforeach()
  endforeach()

  file(GLOB_RECURSE cmake_files ${SOURCE_DIR}/${layer}/CMakeLists.txt ${SOURCE_DIR}/${layer}/*.cmake)
  foreach(cmake_file IN LISTS cmake_files)
    file(STRINGS ${cmake_file} lines REGEX "\\$\\{(PROJECT|CMAKE)_SOURCE_DIR\\}/[A-Za-z_]+")
    foreach(line IN LISTS lines)
      string(REGEX MATCHALL "\\$\\{(PROJECT|CMAKE)_SOURCE_DIR\\}/[A-Za-z_]+" folders "${line}")
      foreach(folder IN LISTS folders)
        string(REGEX REPLACE "^.*/" "" top "${folder}")
        if(DEFINED rank_${top})
          file(RELATIVE_PATH relative ${SOURCE_DIR} ${cmake_file})
          judge(${layer} ${top} "${relative} names the source folder ${top}/")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

file(STRINGS ${TARGET_USES} uses)
foreach(use IN LISTS uses)
  string(REPLACE "|" ";" fields "${use}")
  list(GET fields 0 layer)
  list(GET fields 1 target)
  list(GET fields 2 what)
  list(GET fields 3 used)
  list(GET fields 4 used_layer)
  judge(${layer} ${used_layer} "target ${target} ${what} ${used}")
endforeach()

if(violations)
  message(FATAL_ERROR "A layer uses a higher one:\n${violations}")
endif()
message(STATUS "Every layer uses only itself and lower layers")

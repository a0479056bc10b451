# The layers of the project, lowest first. A layer's sources and CMake targets use its own layer and
# lower ones only; the tools and benchmarks sit above every layer.
set(LUMIVANE_LAYERS platform state gpu profiles framework ofx apps)

# Every target defined in `dir` and below it.
function(lumivane_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    lumivane_targets_below(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The layer that holds `path` of the source tree; empty outside the layers.
function(lumivane_layer_of path out)
  set(layer "")
  cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${path}" NORMALIZE inside)
  if(inside)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
    string(REGEX MATCH "^[^/]+" top "${relative}")
    if(top IN_LIST LUMIVANE_LAYERS)
      set(layer ${top})
    endif()
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

# Writes what each target of a layer links, depends on and takes include folders from, one
# "layer|target|what|used|used layer" line each, for the layering test to judge.
function(lumivane_write_target_uses file)
  lumivane_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(uses "")
  foreach(target IN LISTS targets)
    get_target_property(dir ${target} SOURCE_DIR)
    lumivane_layer_of(${dir} layer)
    if(NOT layer)
      continue()
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES MANUALLY_ADDED_DEPENDENCIES)
      get_target_property(used ${target} ${property})
      if(NOT used)
        continue()
      endif()
      foreach(item IN LISTS used)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
        if(NOT TARGET "${item}")
          continue()
        endif()
        get_target_property(aliased ${item} ALIASED_TARGET)
        if(aliased)
          set(item ${aliased})
        endif()
        get_target_property(imported ${item} IMPORTED)
        if(imported)
          continue()
        endif()
        get_target_property(used_dir ${item} SOURCE_DIR)
        lumivane_layer_of(${used_dir} used_layer)
        if(used_layer)
          list(APPEND uses "${layer}|${target}|links|${item}|${used_layer}")
        endif()
      endforeach()
    endforeach()
    foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES)
      get_target_property(folders ${target} ${property})
      if(NOT folders)
        continue()
      endif()
      foreach(folder IN LISTS folders)
        string(REGEX REPLACE "^\\$<BUILD_INTERFACE:(.*)>$" "\\1" folder "${folder}")
        if(folder MATCHES "^\\$<" OR NOT IS_ABSOLUTE "${folder}")
          continue()
        endif()
        lumivane_layer_of(${folder} used_layer)
        if(used_layer)
          list(APPEND uses "${layer}|${target}|includes from|${folder}|${used_layer}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  # A library's own links are most often its interface's too.
  list(REMOVE_DUPLICATES uses)
  list(JOIN uses "\n" lines)
  file(WRITE ${file} "${lines}\n")
endfunction()

# The test: the targets' uses as configured, and every source and CMake file of each layer.
function(lumivane_add_layering_test)
  set(uses ${CMAKE_BINARY_DIR}/layering/target_uses.txt)
  lumivane_write_target_uses(${uses})
  string(REPLACE ";" "," layers "${LUMIVANE_LAYERS}")
  add_test(NAME lumivane_layers_use_only_lower_layers
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DLAYERS=${layers} -DTARGET_USES=${uses}
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayering.cmake)
  # The check itself, on a small tree whose lower layer reaches up by relative includes, beside the
  # including file and through its include folder; reaching down is allowed.
  set(fixture ${PROJECT_SOURCE_DIR}/cmake/tests/layering)
  add_test(NAME lumivane_layering_check_resolves_relative_includes
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${fixture} -DLAYERS=lower,upper -DTARGET_USES=${fixture}/no_target_uses.txt
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayering.cmake)
  set_tests_properties(lumivane_layering_check_resolves_relative_includes PROPERTIES
    PASS_REGULAR_EXPRESSION "higher one:[ \n]+\
lower -> upper: lower/include/lower/reaches_up\\.hpp includes lower/\\.\\./\\.\\./\\.\\./upper/include/upper/thing\\.hpp[ \n]+\
lower -> upper: lower/src/reaches_up\\.cpp includes \\.\\./\\.\\./upper/include/upper/thing\\.hpp[ \n]*$")
endfunction()

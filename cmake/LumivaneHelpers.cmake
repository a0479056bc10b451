# Shared build helpers of the Lumivane subsystems.

# Folder that tests use as the local data folder: every test process of one build
# tree shares it, so the OpenCL program binary cache is built once per tree.
set(LUMIVANE_TEST_USER_LOCAL ${CMAKE_BINARY_DIR}/test-user-local)
file(MAKE_DIRECTORY ${LUMIVANE_TEST_USER_LOCAL})

function(lumivane_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unused-parameter>)
endfunction()

# lumivane_add_test(<name> SOURCES <files...> LIBS <targets...> [ENVIRONMENT <VAR=value...>]
#                   [THREADED <regular expressions...>])
# One GoogleTest executable; each test case runs in its own ctest process. THREADED names the cases
# that start threads or drive code that does (regular expressions of ctest names, "Suite.Case"):
# they get the ctest label "threaded", the cases the ThreadSanitizer run takes.
function(lumivane_add_test name)
  if(NOT LUMIVANE_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENVIRONMENT;THREADED" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  lumivane_warnings(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(LUMIVANE_SANITIZE)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 4")  # the sanitizers slow a test down several times over
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  # The discovery splits a list-valued property into separate arguments, so the environment is
  # set by a script that ctest runs after the discovered tests are defined.
  # Test data sits in tests/data beside the test sources, whether the tests are declared
  # by the library's own CMakeLists.txt or by one inside tests/.
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "/tests$")
    set(test_data ${CMAKE_CURRENT_SOURCE_DIR}/data)
  else()
    set(test_data ${CMAKE_CURRENT_SOURCE_DIR}/tests/data)
  endif()
  set(environment "LUMIVANE_USER_LOCAL=${LUMIVANE_TEST_USER_LOCAL};POCL_CACHE_DIR=${CMAKE_BINARY_DIR}/pocl-cache;LUMIVANE_TEST_DATA=${test_data};${ARG_ENVIRONMENT}")
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  set(label "")
  if(ARG_THREADED)
    list(JOIN ARG_THREADED "|" threaded)
    set(label "  if(test MATCHES [==[^(${threaded})$]==])\n    set_tests_properties(\"\${test}\" PROPERTIES LABELS threaded)\n  endif()\n")
  endif()
  file(WRITE ${script} "foreach(test IN LISTS ${name}_TESTS)\n  set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT [==[${environment}]==])\n${label}endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# Adds each listed folder that holds a CMakeLists.txt.
function(lumivane_add_subdirectories)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Builds every target of the tree with the sanitizers named in LUMIVANE_SANITIZE, for the developer
# runs of scripts/run-sanitizers: "address,undefined" (AddressSanitizer and UndefinedBehaviorSanitizer)
# or "thread" (ThreadSanitizer), which runs the test cases labelled "threaded" (lumivane_add_test's
# THREADED). A report ends the process with a failure, so it fails its test.
set(LUMIVANE_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread; empty for none")
set_property(CACHE LUMIVANE_SANITIZE PROPERTY STRINGS "" "address,undefined" "thread")

if(LUMIVANE_SANITIZE)
  set(known address undefined thread)
  string(REPLACE "," ";" sanitizers "${LUMIVANE_SANITIZE}")
  foreach(sanitizer IN LISTS sanitizers)
    if(NOT sanitizer IN_LIST known)
      message(FATAL_ERROR "LUMIVANE_SANITIZE: unknown sanitizer '${sanitizer}' (known: ${known})")
    endif()
  endforeach()
  if("thread" IN_LIST sanitizers AND "address" IN_LIST sanitizers)
    message(FATAL_ERROR "LUMIVANE_SANITIZE: ThreadSanitizer cannot be combined with AddressSanitizer")
  endif()
  # Frame pointers keep the reports' stacks whole; no recovery turns every UndefinedBehaviorSanitizer
  # report into a failure of the process.
  set(LUMIVANE_SANITIZER_COMPILE_OPTIONS -fsanitize=${LUMIVANE_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  set(LUMIVANE_SANITIZER_LINK_OPTIONS -fsanitize=${LUMIVANE_SANITIZE})
  add_compile_options(${LUMIVANE_SANITIZER_COMPILE_OPTIONS})
  add_link_options(${LUMIVANE_SANITIZER_LINK_OPTIONS})
  message(STATUS "Lumivane sanitizers: ${LUMIVANE_SANITIZE}")
endif()

# The targets defined after this in the calling folder are built without the sanitizers: for the
# generators that draw the build's own data, whose drawing the sanitizers would make many times
# slower and larger, and which no test runs.
function(lumivane_build_without_sanitizers)
  if(LUMIVANE_SANITIZE)
    get_directory_property(compile_options COMPILE_OPTIONS)
    get_directory_property(link_options LINK_OPTIONS)
    list(REMOVE_ITEM compile_options ${LUMIVANE_SANITIZER_COMPILE_OPTIONS})
    list(REMOVE_ITEM link_options ${LUMIVANE_SANITIZER_LINK_OPTIONS})
    set_directory_properties(PROPERTIES COMPILE_OPTIONS "${compile_options}" LINK_OPTIONS "${link_options}")
  endif()
endfunction()

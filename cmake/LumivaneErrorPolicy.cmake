# The error policy of docs/errors.md that the sources can be checked for: no silent catch handler.
function(lumivane_add_error_policy_test)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME lumivane_catch_handlers_report_or_explain
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/check_catch_handlers.py ${PROJECT_SOURCE_DIR}
            ${LUMIVANE_LAYERS})
endfunction()

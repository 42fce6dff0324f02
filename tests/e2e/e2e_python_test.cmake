# End-to-end tests written in Python: each script drives staged program folders on its own X display.
include_guard(GLOBAL)

# The Debian interpreter: the tests and stand-ins use its packages (python3-xlib, sqlite3).
find_program(E2E_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(E2E_XVFB Xvfb)
find_program(E2E_XDOTOOL xdotool)
if(NOT E2E_PYTHON OR NOT E2E_XVFB OR NOT E2E_XDOTOOL)
  message(WARNING "End-to-end desktop tests left out: run scripts/setup for python3, Xvfb and xdotool")
endif()

# e2e_python_test(<name> <script> [TIMEOUT s] [ENV VAR=value...] [NEEDS targets...])
# NEEDS: the targets that put the programs into the stage; building <name>_stage builds them.
function(e2e_python_test name script)
  cmake_parse_arguments(T "" "TIMEOUT" "ENV;NEEDS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT E2E_PYTHON OR NOT E2E_XVFB OR NOT E2E_XDOTOOL)
    return()
  endif()
  add_custom_target(${name}_stage ALL)
  if(T_NEEDS)
    add_dependencies(${name}_stage ${T_NEEDS})
  endif()
  add_test(NAME ${name} COMMAND ${E2E_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/${script})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "STAGE_DIR=${STAGE_DIR};SOURCE_DIR=${CMAKE_SOURCE_DIR};PYTHONDONTWRITEBYTECODE=1;${T_ENV}"
    TIMEOUT ${T_TIMEOUT} LABELS e2e)
endfunction()

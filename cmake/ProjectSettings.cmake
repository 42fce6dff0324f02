# Shared build settings, staging of the program folders and test registration.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

# Staged program folders: every test and the demo run programs from here (or from copies).
set(STAGE_DIR ${CMAKE_BINARY_DIR}/stage)
set(QUILLON_STAGE ${STAGE_DIR}/quillon)

add_library(project_cfg INTERFACE)
target_compile_features(project_cfg INTERFACE cxx_std_20)
target_compile_options(project_cfg INTERFACE -Wall -Wextra -Wno-unused-parameter)
target_compile_definitions(project_cfg INTERFACE QT_NO_FOREACH QT_NO_URL_CAST_FROM_STRING)

# Everything that is installed: the package builds only these.
add_custom_target(programs)

# Puts a program or library into a relocatable program folder (quillon or kt_update).
function(stage_into target folder)
  add_dependencies(programs ${target})
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${STAGE_DIR}/${folder}
    LIBRARY_OUTPUT_DIRECTORY ${STAGE_DIR}/${folder}
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} RUNTIME DESTINATION ${folder} LIBRARY DESTINATION ${folder})
endfunction()

# Copies a data file into a program folder at build time and installs it there.
function(stage_file target source folder)
  get_filename_component(name ${source} NAME)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${STAGE_DIR}/${folder}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${STAGE_DIR}/${folder}/${name})
  install(FILES ${source} DESTINATION ${folder})
endfunction()

# A program library is compiled eight files to a translation unit: they share the parsing of Qt's
# headers, most of each file's build, so the library builds in about a third of the CPU time. Names
# private to a file (anonymous namespaces, statics) must therefore be unique within the library.
function(compile_in_batches target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
endfunction()

# What every test program and test helper compiles with. The tests' own code gets line tables (all
# a failure's backtrace needs) and light optimisation, which makes it a third cheaper to build; the
# product code under test keeps the build's flags. Every test shares one set of Qt and GoogleTest
# headers, precompiled once (by test_no_system_proxy): a flag that made the shared headers
# unusable for one test would quietly slow its build, so it fails instead.
add_library(test_cfg INTERFACE)
target_link_libraries(test_cfg INTERFACE project_cfg Qt6::Widgets Qt6::Network GTest::gtest)
target_compile_options(test_cfg INTERFACE $<$<NOT:$<CONFIG:Debug>>:-O1 -g1> -Werror=invalid-pch)

# A test target takes the shared precompiled headers, except in the automoc file that only gathers
# moc output: loading them would cost more than that file's whole build.
function(use_test_headers target)
  target_precompile_headers(${target} REUSE_FROM test_no_system_proxy)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# Code that several test programs link (stand-ins, fixtures), compiled once.
function(project_add_test_helper name)
  cmake_parse_arguments(H "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} OBJECT ${H_SOURCES})
  target_link_libraries(${name} PUBLIC test_cfg ${H_LIBS})
  use_test_headers(${name})
endfunction()

# One executable per test file. KIND is unit, gui or e2e; LOCKS names shared ports or devices.
# REALTIME: the test stands in for hardware (a gun typing keys) whose timing no load on the host
# changes; it runs at a real-time priority where the machine allows it, so a busy CI machine does
# not pause the stand-in longer than a gap the program under test judges.
function(project_add_test name)
  cmake_parse_arguments(T "REALTIME" "KIND;TIMEOUT" "SOURCES;LIBS;LOCKS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE test_cfg test_no_system_proxy ${T_LIBS})
  use_test_headers(${name})
  if(T_KIND STREQUAL "gui")
    target_link_libraries(${name} PRIVATE Qt6::Test)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(T_REALTIME)
    add_test(NAME ${name}
      COMMAND sh -c "if chrt -f 1 true 2>/dev/null; then exec chrt -f 1 \"$0\"; else exec \"$0\"; fi"
        $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set(env "QT_QPA_PLATFORM=offscreen;STAGE_DIR=${STAGE_DIR};SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENV}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT} LABELS ${T_KIND})
  if(T_LOCKS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
  endif()
endfunction()
target_include_directories(project_cfg INTERFACE ${CMAKE_SOURCE_DIR})
include(DesktopEntry)

# Helpers shared by the shell, the reference libraries and the test libraries.

# varnholt_outside_library(<target> <file name without extension> [DIR <dir>] SOURCES ...)
# Builds an ELF shared object under its Windows-style file name (e.g. DataModule.dll)
# in bin/DLL (or DIR), finding libVarnholtIntf.so one folder up at run time.
function(varnholt_outside_library target filename)
  cmake_parse_arguments(ARG "" "DIR" "SOURCES" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${VARNHOLT_DLL_DIR})
  endif()
  add_library(${target} MODULE ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".dll" OUTPUT_NAME ${filename}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_DIR}
    BUILD_RPATH "$ORIGIN/..;$ORIGIN;${VARNHOLT_BIN_DIR}"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE VarnholtIntf)
endfunction()

# Headless Qt test registered with CTest.
function(varnholt_add_qtest target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin
    BUILD_RPATH "${VARNHOLT_BIN_DIR}")
  target_link_libraries(${target} PRIVATE Qt6::Test ${ARG_LIBS})
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VARNHOLT_BUILD_DIR=${CMAKE_BINARY_DIR};${ARG_ENV}"
    TIMEOUT 300)
endfunction()

# varnholt_add_bench(<target> SOURCES ... [LIBS ...] [DEPENDS <targets the run needs>])
# A benchmark or load driver in bench/bin that finds the program folder (VARNHOLT_BIN_DIR) and
# its libraries there.
function(varnholt_add_bench target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  target_compile_definitions(${target} PRIVATE VARNHOLT_BIN_DIR="${VARNHOLT_BIN_DIR}")
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/bin
    BUILD_RPATH "${VARNHOLT_BIN_DIR}")
  if(ARG_DEPENDS)
    add_dependencies(${target} ${ARG_DEPENDS})
  endif()
endfunction()

# add_subdirectory() for every sub-folder of the current folder that has a CMakeLists.txt,
# so a new module, test or benchmark folder needs no edit here.
function(varnholt_add_all_subdirectories)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# libFuzzer harness (VARNHOLT_FUZZ builds only): fuzz/<name>/ holds the harness and its checked-in
# seed corpus in corpus/. CTest runs it for VARNHOLT_FUZZ_SECONDS on a scratch copy of the corpus,
# so a short run belongs to the test suite and never writes into the source tree.
function(varnholt_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz/bin
    BUILD_RPATH "${VARNHOLT_BIN_DIR}")
  add_dependencies(fuzzers ${name})
  add_test(NAME ${name}
    COMMAND ${PROJECT_SOURCE_DIR}/fuzz/run-fuzzer.sh $<TARGET_FILE:${name}>
            ${CMAKE_CURRENT_SOURCE_DIR}/corpus ${VARNHOLT_FUZZ_SECONDS})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
endfunction()

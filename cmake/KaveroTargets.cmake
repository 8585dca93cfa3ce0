# Helpers every folder uses to declare plug-ins, tests, fuzz targets and benchmarks.

# kavero_add_plugin(<target> IMPORTER|EXPORTER OUTPUT <file name> SOURCES ... [LIBS ...] [EXPORTS sym ...])
# Builds a shared object named exactly <file name> (e.g. BMP.IPL) into Importer/ or Exporter/.
# Only the listed symbols are exported (a version script), whatever the compiler leaves visible.
function(kavero_add_plugin target)
  cmake_parse_arguments(P "IMPORTER;EXPORTER" "OUTPUT" "SOURCES;LIBS;EXPORTS" ${ARGN})
  add_library(${target} MODULE ${P_SOURCES})
  if(P_IMPORTER)
    set(outdir ${KAVERO_IMPORTER_DIR})
  else()
    set(outdir ${KAVERO_EXPORTER_DIR})
  endif()
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME ${P_OUTPUT}
    LIBRARY_OUTPUT_DIRECTORY ${outdir}
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE ${P_LIBS})
  if(P_EXPORTS)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    list(JOIN P_EXPORTS "; " syms)
    file(WRITE ${script} "{ global: ${syms}; local: *; };\n")
    target_link_options(${target} PRIVATE "-Wl,--version-script=${script}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
  endif()
endfunction()

# The helpers tests of several folders share, under tests/support/, and the sources the tests
# compile in directly: everything is reached from the top of the tree ("tests/support/x.h").
add_library(kavero_test_support INTERFACE)
target_include_directories(kavero_test_support INTERFACE ${PROJECT_SOURCE_DIR})

# kavero_add_test(<name> [GUI] [TSAN] LABEL <label> SOURCES ... [LIBS ...] [TIMEOUT s])
# A GoogleTest binary (or a Qt Test one with GUI) registered with CTest under one label; TIMEOUT
# (30 minutes unless given) is the limit only a hang reaches. Every test links kavero_test_support.
# GUI tests run on the offscreen platform. TSAN marks GUI-free threaded tests that the
# ThreadSanitizer build runs; in that build only those are built.
function(kavero_add_test name)
  cmake_parse_arguments(T "GUI;TSAN" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  # In the ThreadSanitizer and fuzz builds the other tests still exist as targets (their folders
  # set properties on them) but are neither built by default nor registered.
  set(skip FALSE)
  if((KAVERO_TSAN AND NOT T_TSAN) OR (KAVERO_FUZZ AND NOT KAVERO_TESTS))
    set(skip TRUE)
  endif()
  add_executable(${name} ${T_SOURCES})
  if(skip)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KAVERO_TEST_BIN_DIR})
  target_link_libraries(${name} PRIVATE kavero_test_support)
  if(T_GUI)
    find_package(Qt6 REQUIRED COMPONENTS Test Widgets)
    target_link_libraries(${name} PRIVATE Qt6::Test Qt6::Widgets ${T_LIBS})
  else()
    find_package(GTest REQUIRED)
    target_link_libraries(${name} PRIVATE GTest::gtest_main ${T_LIBS})
  endif()
  target_compile_definitions(${name} PRIVATE
    KAVERO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KAVERO_STAGE_DIR="${KAVERO_STAGE_DIR}"
    KAVERO_TEST_OUTPUT_DIR="${CMAKE_BINARY_DIR}/tests/output")
  if(skip)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name})
  # Qt Test's own watchdog ends a test function after five minutes, which a long function reaches
  # on a machine whose cores are all busy; it now fires only just before CTest's limit, with the
  # stack of the hung function.
  set(env "QT_QPA_PLATFORM=offscreen" "KAVERO_TEST_OUTPUT_DIR=${CMAKE_BINARY_DIR}/tests/output"
    "QTEST_FUNCTION_TIMEOUT=1700000")
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" ENVIRONMENT "${env}"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  # A limit only a hang reaches: a test that takes a minute on a quiet machine takes ten when other
  # builds hold every core several times over.
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 1800)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(KAVERO_TSAN)
    add_dependencies(kavero_tsan_tests ${name})
  endif()
endfunction()

# kavero_add_fuzzer(<name> SOURCES ... [LIBS ...] [CORPUS dir])
# A libFuzzer target, built only with KAVERO_FUZZ; ./test.sh runs each one briefly.
function(kavero_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT KAVERO_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(kavero_fuzzers ${name})
  if(F_CORPUS)
    file(APPEND ${CMAKE_BINARY_DIR}/fuzz/targets.txt "${name} ${F_CORPUS}\n")
  else()
    file(APPEND ${CMAKE_BINARY_DIR}/fuzz/targets.txt "${name} -\n")
  endif()
endfunction()

# kavero_add_benchmark(<name> SOURCES ... [LIBS ...]): a Google Benchmark binary in bench/.
function(kavero_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${B_LIBS})
  target_compile_definitions(${name} PRIVATE KAVERO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KAVERO_STAGE_DIR="${KAVERO_STAGE_DIR}")
endfunction()

add_custom_target(kavero_fuzzers)
add_custom_target(kavero_tsan_tests)
if(KAVERO_FUZZ)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz/targets.txt "")
endif()

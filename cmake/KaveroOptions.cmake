# Compiler flags, sanitizers and the staged installation folder.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(KAVERO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KAVERO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(KAVERO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KAVERO_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  # Everything is instrumented for coverage; only the fuzz targets get the libFuzzer main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The build tree is laid out like an installed copy, so the programs find
# their plug-ins, the reader and the profiles exactly as they do installed.
set(KAVERO_STAGE_DIR ${CMAKE_BINARY_DIR}/stage)
set(KAVERO_IMPORTER_DIR ${KAVERO_STAGE_DIR}/Importer)
set(KAVERO_EXPORTER_DIR ${KAVERO_STAGE_DIR}/Exporter)
set(KAVERO_READER_DIR ${KAVERO_STAGE_DIR}/Reader)
set(KAVERO_PROFILES_DIR ${KAVERO_STAGE_DIR}/Profiles)
file(MAKE_DIRECTORY ${KAVERO_IMPORTER_DIR} ${KAVERO_EXPORTER_DIR} ${KAVERO_READER_DIR}
     ${KAVERO_PROFILES_DIR}/CameraProfiles ${KAVERO_PROFILES_DIR}/MonitorProfiles)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${KAVERO_STAGE_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${KAVERO_STAGE_DIR})
# Programs find the two libraries beside themselves.
set(CMAKE_BUILD_RPATH "$ORIGIN;$ORIGIN/..")
set(CMAKE_INSTALL_RPATH "$ORIGIN;$ORIGIN/..")
set(KAVERO_TEST_BIN_DIR ${CMAKE_BINARY_DIR}/tests/bin)

# Helpers shared by every subsystem's CMakeLists.txt.

set(ZENFIR_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

if(ZENFIR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The order of the libraries (cmake/layers.txt): ZENFIR_LAYER_LIBRARIES from the bottom up.
file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/layers.txt layer_lines REGEX "^[a-z]")
set(ZENFIR_LAYER_LIBRARIES)
foreach(line ${layer_lines})
  string(REGEX MATCHALL "[^ \t]+" words "${line}")
  list(GET words 1 library)
  list(APPEND ZENFIR_LAYER_LIBRARIES ${library})
endforeach()

# Stops the configuration when `name` links a library of ours at its own level or above.
function(zenfir_check_layer name)
  list(FIND ZENFIR_LAYER_LIBRARIES ${name} own)
  if(own LESS 0)
    message(FATAL_ERROR "${name} is not listed in cmake/layers.txt")
  endif()
  foreach(dep ${ARGN})
    list(FIND ZENFIR_LAYER_LIBRARIES ${dep} level)
    if(level GREATER_EQUAL 0 AND NOT level LESS own)
      message(FATAL_ERROR "${name} may not link ${dep}: it is not below it in cmake/layers.txt")
    endif()
  endforeach()
endfunction()

# Adds each folder that has a CMakeLists.txt of its own.
function(zenfir_add_subdirs)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# zenfir_library(name SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# One static library per subsystem; its folder's parent is on the include path,
# so sources include "platform/settings.h", "edit/session.h" and so on.
function(zenfir_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  zenfir_check_layer(${name} ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${name} PRIVATE ${ZENFIR_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# zenfir_test(name SOURCES ... [DEPS ...])
# A GoogleTest executable whose cases are registered with CTest one by one.
# Tests run with ZENFIR_HOME and XDG_CONFIG_HOME pointing into the build tree.
function(zenfir_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${ZENFIR_WARNINGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} zenfir_testsupport GTest::gtest GTest::gmock)
  # The test main gives every test process its own ZENFIR_HOME and XDG_CONFIG_HOME.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()

# zenfir_glob_library(name [DEPS ...] [PRIVATE_DEPS ...])
# A subsystem library made of every .cpp/.c file of its folder (sub-folders excluded,
# so that e.g. platform/gui can be a library of its own).
function(zenfir_glob_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT sources)
    zenfir_check_layer(${name} ${ARG_DEPS})
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  zenfir_library(${name} SOURCES ${sources} DEPS ${ARG_DEPS} PRIVATE_DEPS ${ARG_PRIVATE_DEPS})
endfunction()

# zenfir_simd_sources(target): the target's AVX2 code lives in files of its own (*_avx2.cpp),
# compiled with -mavx2 and run only when the processor has AVX2; everything else is built for
# the baseline x86-64, which has SSE2.
function(zenfir_simd_sources target)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "_avx2\\.cpp$")
  if(sources)
    set_source_files_properties(${sources} PROPERTIES COMPILE_OPTIONS "-mavx2")
  endif()
endfunction()

# zenfir_glob_test(name [DEPS ...]): a test executable of every .cpp file of its folder.
function(zenfir_glob_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    zenfir_test(${name} SOURCES ${sources} DEPS ${ARG_DEPS})
  endif()
endfunction()

# zenfir_fuzzer(name SOURCES ... DEPS ...): a libFuzzer target, built only with ZENFIR_FUZZ.
function(zenfir_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ZENFIR_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

if(ZENFIR_FUZZ)
  # Libraries linked into fuzzers carry coverage instrumentation too; every executable of the
  # fuzz tree then needs the sanitizer runtimes.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

zenfir_fuzzer(fuzz_project SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_project.cpp ${CMAKE_CURRENT_LIST_DIR}/project_mutator.cpp
  DEPS zenfir_edit)

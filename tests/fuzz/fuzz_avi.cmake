zenfir_fuzzer(fuzz_avi SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_avi.cpp ${CMAKE_CURRENT_LIST_DIR}/avi_mutator.cpp DEPS zenfir_input)

zenfir_fuzzer(fuzz_avi SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_avi.cpp DEPS zenfir_input)

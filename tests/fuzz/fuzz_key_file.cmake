zenfir_fuzzer(fuzz_key_file SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_key_file.cpp DEPS zenfir_core)

zenfir_fuzzer(fuzz_resources SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_resources.cpp DEPS zenfir_resources)

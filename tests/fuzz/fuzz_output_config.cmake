zenfir_fuzzer(fuzz_output_config SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_output_config.cpp DEPS zenfir_output)

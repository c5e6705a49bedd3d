zenfir_fuzzer(fuzz_filter_config SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_filter_config.cpp DEPS zenfir_edit)

zenfir_fuzzer(fuzz_wave SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_wave.cpp DEPS zenfir_input)

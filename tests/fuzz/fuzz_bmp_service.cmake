zenfir_fuzzer(fuzz_bmp_service SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_bmp_service.cpp DEPS zenfir_color zenfir_input)

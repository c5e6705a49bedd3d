zenfir_fuzzer(fuzz_bmp SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_bmp.cpp DEPS zenfir_input)
zenfir_fuzzer(fuzz_still_image SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_still_image.cpp DEPS zenfir_input)

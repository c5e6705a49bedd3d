zenfir_fuzzer(fuzz_language SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_language.cpp DEPS zenfir_lang)

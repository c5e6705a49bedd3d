zenfir_fuzzer(fuzz_audio_format SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_audio_format.cpp DEPS zenfir_audio)

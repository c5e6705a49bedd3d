zenfir_fuzzer(fuzz_fps_list SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_fps_list.cpp DEPS zenfir_edit)

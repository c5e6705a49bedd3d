zenfir_fuzzer(fuzz_keyframe_list SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_keyframe_list.cpp DEPS zenfir_edit)

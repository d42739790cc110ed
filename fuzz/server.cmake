# The feedback server's frame decoder: arbitrary bytes, cut into arbitrary reads.
creel_fuzzer(NAME fuzz_server_frames SOURCES "${CMAKE_CURRENT_LIST_DIR}/server_frames_fuzz.cpp"
             LIBS creel::server)

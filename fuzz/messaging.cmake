# The payload decoder and the receive framing fed with arbitrary bytes.
creel_fuzzer(NAME fuzz_messaging SOURCES "${CMAKE_CURRENT_LIST_DIR}/messaging_fuzz.cpp"
             LIBS creel::messaging)

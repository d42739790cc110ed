# The connection text parser fed with arbitrary text, and the quoting round trip of any path.
creel_fuzzer(NAME fuzz_sqlite_connection_text
             SOURCES "${CMAKE_CURRENT_LIST_DIR}/sqlite_connection_text_fuzz.cpp"
             LIBS creel::sqlite)

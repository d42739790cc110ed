# The INI store: arbitrary documents, then writes and deletes, checked on re-opening.
creel_fuzzer(NAME fuzz_ini SOURCES "${CMAKE_CURRENT_SOURCE_DIR}/ini_fuzz.cpp" LIBS creel::ini)

# The table mapper against the bare SQLite C API: SelectById and Insert through SqlDbCommand, and
# the same statements prepared, bound, stepped and finalized directly, in the same run.
add_executable(sqlite_bench "${CMAKE_CURRENT_LIST_DIR}/sqlite_bench.cpp")
target_link_libraries(sqlite_bench PRIVATE creel::sqlite benchmark::benchmark)
creel_target_defaults(sqlite_bench)

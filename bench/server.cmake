# The feedback server under load against its databases' own floors, in interleaved rounds: SQLite
# at 1 and 100 clients, PostgreSQL at 1, 10 and 100, two servers on one PostgreSQL at 1,000, and
# polite clients beside hostile pipeliners.
add_executable(server_bench "${CMAKE_CURRENT_LIST_DIR}/server_bench.cpp")
target_link_libraries(server_bench PRIVATE creel::server creel_test_support benchmark::benchmark
                                           Threads::Threads)
creel_target_defaults(server_bench)

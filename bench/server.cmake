# The feedback server under load: 100 loopback clients, each sending 1,000 feedback messages and
# waiting for every answer, with group commit and with one disk sync per message.
add_executable(server_bench "${CMAKE_CURRENT_LIST_DIR}/server_bench.cpp")
target_link_libraries(server_bench PRIVATE creel::server creel_test_support benchmark::benchmark
                                           Threads::Threads)
creel_target_defaults(server_bench)

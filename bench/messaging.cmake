# The framing layer and the TCP client: parsing, loopback receiving against a bare read loop,
# and write calls per sent frame.
add_executable(messaging_bench "${CMAKE_CURRENT_LIST_DIR}/messaging_bench.cpp")
target_link_libraries(messaging_bench PRIVATE creel::messaging benchmark::benchmark Threads::Threads)
creel_target_defaults(messaging_bench)

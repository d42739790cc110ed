# The dispatcher and the on-screen log: end-to-end queue throughput against a bare swap queue,
# the empty per-frame step, and the cost of one log line.
add_executable(diagnostics_bench "${CMAKE_CURRENT_LIST_DIR}/diagnostics_bench.cpp")
target_link_libraries(diagnostics_bench PRIVATE creel::diagnostics benchmark::benchmark Threads::Threads)
creel_target_defaults(diagnostics_bench)

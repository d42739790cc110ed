# The catch panels at 10,000 stored records: saving a catch and refreshing the list through the
# screen's buttons, against the bare INI store doing the same reads and writes, in the same run.
add_executable(screens_bench "${CMAKE_CURRENT_LIST_DIR}/screens_bench.cpp")
target_link_libraries(screens_bench PRIVATE creel::screens benchmark::benchmark)
creel_target_defaults(screens_bench)

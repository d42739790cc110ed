# Import of 1,000,000 CSV rows and export of 1,000,000 records: peak memory over the CSV's size,
# time against one save of the resulting log, and the longest frame of the main thread while the
# screen's job runs.
add_executable(transfer_bench "${CMAKE_CURRENT_LIST_DIR}/transfer_bench.cpp")
target_link_libraries(transfer_bench PRIVATE creel::screens creel::logbook benchmark::benchmark)
creel_target_defaults(transfer_bench)

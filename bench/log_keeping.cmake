# Keeping the catch log at 100,000 records: an edit, a removal into the trash and its undo, each
# beside one plain save in the same run; name suggestions per keystroke.
add_executable(log_keeping_bench "${CMAKE_CURRENT_LIST_DIR}/log_keeping_bench.cpp")
target_link_libraries(log_keeping_bench PRIVATE creel::logbook benchmark::benchmark)
creel_target_defaults(log_keeping_bench)

# The whole catch log at 100,000 records: opening the history and one search keystroke through the
# screen, and a CSV export, each beside its baseline in the same run (parsing the file once with
# the INI store; writing the same bytes).
add_executable(logbook_bench "${CMAKE_CURRENT_LIST_DIR}/logbook_bench.cpp")
target_link_libraries(logbook_bench PRIVATE creel::screens creel::logbook benchmark::benchmark)
creel_target_defaults(logbook_bench)

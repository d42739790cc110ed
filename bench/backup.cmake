# Backups of a catch log of 100,000 records: one backup beside copying the file with fsync, and
# a save with the daily backup's check beside a plain save, in interleaved rounds.
add_executable(backup_bench "${CMAKE_CURRENT_LIST_DIR}/backup_bench.cpp")
target_link_libraries(backup_bench PRIVATE creel::logbook benchmark::benchmark)
creel_target_defaults(backup_bench)

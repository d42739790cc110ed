# The season statistics and the personal records of a catch log of 1,000,000 records, against the
# INI store opening the file and reading every value, in interleaved rounds of the same run.
add_executable(stats_bench "${CMAKE_CURRENT_LIST_DIR}/stats_bench.cpp")
target_link_libraries(stats_bench PRIVATE creel::logbook creel::ini benchmark::benchmark)
creel_target_defaults(stats_bench)

# Painting a chart (twelve months; ten days with long labels) at a phone's, a window's and a
# large picture's size, on the offscreen platform.
if(CREEL_WITH_QT)
  add_executable(chart_bench "${CMAKE_CURRENT_LIST_DIR}/chart_bench.cpp")
  target_link_libraries(chart_bench PRIVATE creel::qt Qt6::Widgets benchmark::benchmark)
  creel_target_defaults(chart_bench)
endif()

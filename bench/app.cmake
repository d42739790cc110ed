# The window against an empty Qt Widgets window of the same size, in the same run: start-up to
# the first painted frame, peak memory, and idle CPU (each measured in a fresh child process).
if(CREEL_WITH_QT)
  add_executable(app_bench "${CMAKE_CURRENT_LIST_DIR}/app_bench.cpp")
  target_link_libraries(app_bench PRIVATE creel::app Qt6::Widgets benchmark::benchmark)
  creel_target_defaults(app_bench)
  add_dependencies(app_bench creel_save_data)
endif()

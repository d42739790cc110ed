# The add form and the catch list at 100,000 stored records, through the screen: a keystroke in the
# name field with its suggestions, and what showing the add tab holds the window for.
add_executable(log_ui_bench "${CMAKE_CURRENT_LIST_DIR}/log_ui_bench.cpp")
target_link_libraries(log_ui_bench PRIVATE creel::screens benchmark::benchmark)
creel_target_defaults(log_ui_bench)

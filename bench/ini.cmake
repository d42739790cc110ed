# The INI store against the peers (SimpleIni, inih) and against plain file work, on documents
# shaped like the catch log. Peer rows are built only when their headers are found.
add_executable(ini_bench "${CMAKE_CURRENT_SOURCE_DIR}/ini_bench.cpp")
target_link_libraries(ini_bench PRIVATE creel::ini benchmark::benchmark)
creel_target_defaults(ini_bench)

find_path(CREEL_SIMPLEINI_INCLUDE_DIR SimpleIni.h)
if(CREEL_SIMPLEINI_INCLUDE_DIR)
  target_include_directories(ini_bench SYSTEM PRIVATE "${CREEL_SIMPLEINI_INCLUDE_DIR}")
  target_compile_definitions(ini_bench PRIVATE CREEL_BENCH_SIMPLEINI=1)
endif()
find_path(CREEL_INIH_INCLUDE_DIR ini.h)
find_library(CREEL_INIH_LIBRARY inih)
if(CREEL_INIH_INCLUDE_DIR AND CREEL_INIH_LIBRARY)
  target_include_directories(ini_bench SYSTEM PRIVATE "${CREEL_INIH_INCLUDE_DIR}")
  target_link_libraries(ini_bench PRIVATE "${CREEL_INIH_LIBRARY}")
  target_compile_definitions(ini_bench PRIVATE CREEL_BENCH_INIH=1)
endif()

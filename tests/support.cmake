# What the tests, the fuzzers and the server benchmark (which starts the same throw-away
# PostgreSQL) share: the support headers of tests/support/ and each test folder's fixtures,
# included from the repository root ("tests/support/temp_dir.h"). Every test (creel_test) and
# every fuzzer (creel_fuzzer) links it.
add_library(creel_test_support INTERFACE)
creel_headers(creel_test_support INTERFACE
  tests/support/chooser_answers.h tests/support/file_size_limit.h tests/support/qt_environment.h
  tests/support/temp_dir.h
  tests/support/touch.h tests/support/widget_lookup.h
  tests/app/window_test_support.h
  tests/logbook/logbook_support.h tests/messaging/test_support.h tests/screens/screen_fixture.h
  tests/server/child_process.h tests/server/postgres_cluster.h tests/server/postgres_environment.h
  tests/server/server_test_support.h
  tests/storage/ini/ini_helper_process.h tests/storage/ini/ini_test_access.h)

# Shared helpers for the project's targets.

# Warnings and sanitizer flags every target of ours gets.
function(creel_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # g++ 12 at -O2 reports an impossible overlap inside std::string's operator+ ("." + a
    # temporary string; its bug 105329): an optimised build would print it as a warning.
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(CREEL_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # The one version number of both programs (project() in the top CMakeLists.txt).
  target_compile_definitions(${target} PRIVATE CREEL_VERSION="${PROJECT_VERSION}")
endfunction()

# creel_headers(target PUBLIC|INTERFACE HEADER...)
# The headers a target shows, each under its path from the repository root: they are linked into
# a folder of the target's own (build/include/<target>/<path>), which becomes its include folder.
# A file can include "storage/ini/ini_parser.h" only when it links the target that lists it, so
# an include across the design's arrows does not build. Call it once per target.
function(creel_headers target scope)
  set(stage "${PROJECT_BINARY_DIR}/include/${target}")
  file(REMOVE_RECURSE "${stage}")
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  foreach(header IN LISTS ARGN)
    set(source "${CMAKE_CURRENT_SOURCE_DIR}/${header}")
    if(NOT EXISTS "${source}")
      message(FATAL_ERROR "${target}: the header ${folder}/${header} does not exist")
    endif()
    set(link "${stage}/${folder}/${header}")
    get_filename_component(link_folder "${link}" DIRECTORY)
    file(MAKE_DIRECTORY "${link_folder}")
    file(CREATE_LINK "${source}" "${link}" SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} "$<BUILD_INTERFACE:${stage}>")
endfunction()

# creel_library(NAME creel_x ALIAS creel::x SOURCES ... HEADERS ... [DEPS ...] [PRIVATE_DEPS ...])
# Every source and header is listed: a source that is not named is not built, a header that is
# not named cannot be included (creel_headers).
function(creel_library)
  cmake_parse_arguments(L "" "NAME;ALIAS" "SOURCES;HEADERS;DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT L_SOURCES OR NOT L_HEADERS)
    message(FATAL_ERROR "creel_library(${L_NAME}): list its SOURCES and HEADERS")
  endif()
  add_library(${L_NAME} STATIC ${L_SOURCES} ${L_HEADERS})
  target_link_libraries(${L_NAME} PUBLIC ${L_DEPS} PRIVATE ${L_PRIVATE_DEPS})
  creel_target_defaults(${L_NAME})
  creel_headers(${L_NAME} PUBLIC ${L_HEADERS})
  add_library(${L_ALIAS} ALIAS ${L_NAME})
endfunction()

# creel_test(NAME x SOURCES ... [LIBS ...] [LABELS ...] [RESOURCE_LOCK ...] [TIMEOUT s])
# One GoogleTest executable registered with ctest as one test per test case.
function(creel_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;RESOURCE_LOCK;ENVIRONMENT" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} creel_test_support GTest::gtest GTest::gtest_main
                                          Threads::Threads)
  creel_target_defaults(${T_NAME})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # g++ 12 at -O2 reports impossible overlaps and bounds inside std::string's operator+ and
    # std::vector::insert once tests inline them (its bugs 105329 and 105651).
    target_compile_options(${T_NAME} PRIVATE -Wno-restrict -Wno-array-bounds -Wno-stringop-overread)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  if(T_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# creel_use_asio(target PUBLIC|PRIVATE)
# Standalone Asio (header-only, found once by the top CMakeLists.txt as ASIO_INCLUDE_DIR) for a
# target: its include folder (as a system folder), the definitions every user of it must share
# and the thread library. PRIVATE keeps Asio inside the target; PUBLIC passes it on to whatever
# links the target (its tests and benchmarks that talk Asio themselves). In a thread sanitizer
# build g++ warns that the sanitizer does not model the std::atomic_thread_fence of Asio's
# handler memory recycling; that warning is about the sanitizer build only and is turned off.
function(creel_use_asio target scope)
  if(NOT ASIO_INCLUDE_DIR)
    find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
  endif()
  target_include_directories(${target} SYSTEM ${scope} "${ASIO_INCLUDE_DIR}")
  target_compile_definitions(${target} ${scope} ASIO_STANDALONE ASIO_NO_DEPRECATED)
  target_link_libraries(${target} ${scope} Threads::Threads)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_FLAGS MATCHES "sanitize=thread")
    target_compile_options(${target} PRIVATE -Wno-tsan)
  endif()
endfunction()

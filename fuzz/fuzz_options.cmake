# zorvictl's option parser, with the command and option tables it reads. It needs zorvictl's
# library, so it is built only with the tools; under libFuzzer the parser's sources are compiled
# into the target with the fuzzer's instrumentation, so the fuzzer sees inside them.
if(NOT TARGET zorvictl_core)
  message(STATUS "fuzz_options is not built: zorvictl is not")
  return()
endif()
if(zorvi_libfuzzer)
  add_executable(fuzz_options fuzz_options.cpp ${PROJECT_SOURCE_DIR}/tools/options.cpp
                 ${PROJECT_SOURCE_DIR}/tools/commands.cpp)
  target_compile_options(fuzz_options PRIVATE ${zorvi_fuzz_flags})
  target_link_options(fuzz_options PRIVATE ${zorvi_fuzz_flags})
  set(options_replay -runs=0)
else()
  add_executable(fuzz_options fuzz_options.cpp)
  target_link_libraries(fuzz_options PRIVATE zorvi_fuzz_replay)
  set(options_replay)
endif()
# fuzzsupport.h is shared with the controller's targets, which need the probe header beside it.
target_include_directories(fuzz_options PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(fuzz_options PRIVATE zorvictl_core zorvi_controller)
if(ZORVI_BUILD_TESTS)
  add_test(NAME corpus.fuzz_options COMMAND fuzz_options ${options_replay} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/fuzz_options)
endif()

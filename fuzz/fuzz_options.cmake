# zorvictl's option parser, with the command and option tables it reads. It needs zorvictl's
# library, so it is built only with the hosts; under libFuzzer the parser's sources are compiled
# into the target with the fuzzer's instrumentation, so the fuzzer sees inside them.
if(NOT TARGET zorvictl_core)
  message(STATUS "fuzz_options is not built: zorvictl is not")
  return()
endif()
if(zorvi_libfuzzer)
  add_executable(fuzz_options fuzz_options.cpp ${PROJECT_SOURCE_DIR}/zorvictl/options.cpp
                 ${PROJECT_SOURCE_DIR}/zorvictl/commands.cpp)
else()
  add_executable(fuzz_options fuzz_options.cpp)
endif()
target_link_libraries(fuzz_options PRIVATE zorvi_include_root zorvictl_core zorvi_controller)
zorvi_fuzz_driver(fuzz_options)

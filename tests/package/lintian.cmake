# Runs lintian on every .deb in WORK (made by makepackages.cmake) and fails on any error or
# warning; what it only notes (info, pedantic) stays in the log.
#   cmake -DWORK=<folder> -DLINTIAN=<lintian> -P lintian.cmake
cmake_minimum_required(VERSION 3.25)
file(GLOB debs LIST_DIRECTORIES false ${WORK}/*.deb)
include(${CMAKE_CURRENT_LIST_DIR}/checkskips.cmake)
zorvi_skip_without(debs LINTIAN "lintian is not installed (scripts/setup.sh installs it)")
# --pedantic and --display-info put everything in the log; the overrides each package carries are shown
# as such, not as findings.
execute_process(COMMAND ${LINTIAN} --pedantic --display-info --show-overrides ${debs} OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE status)
message("${out}")
string(REGEX MATCHALL "(^|\n)[EW]: [^\n]*" findings "${out}")
if(findings)
  string(REPLACE "\n" "" findings "${findings}")
  list(JOIN findings "\n  " report)
  message(FATAL_ERROR "lintian found errors or warnings:\n  ${report}")
endif()
# Beyond its findings, lintian fails when it cannot check a package at all.
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lintian failed (${status}):\n${err}")
endif()
list(LENGTH debs count)
message(STATUS "lintian: no error or warning in ${count} packages")

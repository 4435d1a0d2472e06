# Runs hardening-check (devscripts) on every ELF file of the unpacked .deb files in WORK (made by
# makepackages.cmake) and fails on any program or library built without PIE, the stack
# protector, fortified libc calls, RELRO or immediate binding.
#   cmake -DWORK=<folder> -DHARDENING_CHECK=<hardening-check> -DHARDENED=1 -P hardening.cmake
# Control-flow protection is not asked for: bookworm's C library start files carry no CET note,
# so the linker marks no program on it as protected, ours (compiled with -fcf-protection) or
# Debian's own.
cmake_minimum_required(VERSION 3.25)
if(NOT HARDENED)
  message(STATUS "SKIPPED: this build is configured with ZORVI_HARDENING off")
  return()
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false ${WORK}/unpacked/*)
include(${CMAKE_CURRENT_LIST_DIR}/checkskips.cmake)
zorvi_skip_without(files HARDENING_CHECK "hardening-check is not installed (devscripts; scripts/setup.sh installs it)")
set(elf_files "")
foreach(path IN LISTS files)
  file(READ ${path} magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    list(APPEND elf_files ${path})
  endif()
endforeach()
if(NOT elf_files)
  message(FATAL_ERROR "the packages in ${WORK} hold no program or library")
endif()
execute_process(COMMAND ${HARDENING_CHECK} --nocfprotection ${elf_files} OUTPUT_VARIABLE out ERROR_VARIABLE out
                RESULT_VARIABLE status)
message("${out}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "hardening-check found programs or libraries without a hardening feature (above)")
endif()
list(LENGTH elf_files count)
message(STATUS "hardening-check: ${count} programs and libraries hardened")

# Man pages in section 1, made at build time and installed compressed as Debian wants them:
# gzip -9n, without the name and time stamp, so the same page always gives the same bytes.
#
#   zorvi_help2man_page(TARGET program NAME "what it does" [INCLUDE file.h2m]
#                       [VERSION_STRING "program 1.2"] COMPONENT component)
#     From the program's --help (and its --version, unless VERSION_STRING stands in for a
#     program without one) by help2man, with the sections --help has no room for in INCLUDE. A
#     paragraph of --help that begins "Exit status:" becomes the EXIT STATUS section. The page
#     is <build folder>/<program>.1, its target <program>_man.
#   zorvi_man_page(SOURCE page.1.in COMPONENT component)
#     Written by hand, for a program without --help; @PROJECT_VERSION@ and @ZORVI_MAN_DATE@
#     are filled in.
#
# Both install <page>.1.gz in share/man/man1 with the component's package.

find_program(ZORVI_HELP2MAN help2man)
find_program(ZORVI_GZIP gzip)
# The month a page carries, as help2man writes it; SOURCE_DATE_EPOCH fixes it for a
# reproducible build.
string(TIMESTAMP ZORVI_MAN_DATE "%B %Y" UTC)

# Compresses PAGE into PAGE.gz as part of the target's build and installs it.
function(zorvi_install_man_page target page component)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${ZORVI_GZIP} -9 -n -f -k ${page}
    DEPENDS ${page} VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${page} ${page}.gz)
  install(FILES ${page}.gz DESTINATION share/man/man1 COMPONENT ${component})
endfunction()

function(zorvi_help2man_page)
  cmake_parse_arguments(PARSE_ARGV 0 page "" "TARGET;NAME;INCLUDE;VERSION_STRING;COMPONENT" "")
  if(NOT ZORVI_HELP2MAN OR NOT ZORVI_GZIP)
    message(STATUS "help2man or gzip not found: no man page for ${page_TARGET} (install help2man)")
    return()
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${page_TARGET}.1)
  set(options --no-info --section=1 --name=${page_NAME} --output=${out})
  set(depends ${page_TARGET})
  if(page_INCLUDE)
    get_filename_component(include ${page_INCLUDE} ABSOLUTE)
    list(APPEND options --include=${include})
    list(APPEND depends ${include})
  endif()
  if(page_VERSION_STRING)
    list(APPEND options --version-string=${page_VERSION_STRING})
  endif()
  # help2man runs the program it describes; a cross-built one runs through the emulator.
  set(program $<TARGET_FILE:${page_TARGET}>)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
    set(program ${CMAKE_CURRENT_BINARY_DIR}/${page_TARGET}-for-help2man/${page_TARGET})
    file(GENERATE OUTPUT ${program}
         CONTENT "#!/bin/sh\nexec ${emulator} \"$<TARGET_FILE:${page_TARGET}>\" \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${ZORVI_HELP2MAN} ${options} ${program}
    COMMAND ${CMAKE_COMMAND} -DPAGE=${out} -P ${PROJECT_SOURCE_DIR}/cmake/exitstatussection.cmake
    DEPENDS ${depends} ${PROJECT_SOURCE_DIR}/cmake/exitstatussection.cmake VERBATIM)
  zorvi_install_man_page(${page_TARGET}_man ${out} ${page_COMPONENT})
endfunction()

function(zorvi_man_page)
  cmake_parse_arguments(PARSE_ARGV 0 page "" "SOURCE;COMPONENT" "")
  if(NOT ZORVI_GZIP)
    message(STATUS "gzip not found: no man page from ${page_SOURCE}")
    return()
  endif()
  get_filename_component(name ${page_SOURCE} NAME)
  string(REGEX REPLACE "\\.in$" "" name ${name})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
  configure_file(${page_SOURCE} ${out} @ONLY)
  string(REGEX REPLACE "\\.1$" "" program ${name})
  zorvi_install_man_page(${program}_man ${out} ${page_COMPONENT})
endfunction()

# Builds the packages of a build tree with cpack into WORK, and unpacks every .deb into
# WORK/unpacked/<package>/ for the checks that look inside.
#   cmake -DCPACK=cpack -DCONFIG=<build>/CPackConfig.cmake -DWORK=<folder> [-DBUILD_CONFIG=Release]
#         -P makepackages.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(configuration)
if(BUILD_CONFIG)
  set(configuration -C ${BUILD_CONFIG})
endif()
execute_process(COMMAND ${CPACK} --config ${CONFIG} ${configuration} -B ${WORK} RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${out}")
endif()
# What cpack had to say about the packages' dependencies stays in the log.
message("${out}")

file(GLOB debs LIST_DIRECTORIES false ${WORK}/*.deb)
if(debs)
  find_program(DPKG_DEB dpkg-deb REQUIRED)
endif()
foreach(deb IN LISTS debs)
  execute_process(COMMAND ${DPKG_DEB} --field ${deb} Package OUTPUT_VARIABLE package OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(MAKE_DIRECTORY ${WORK}/unpacked/${package})
  execute_process(COMMAND ${DPKG_DEB} --extract ${deb} ${WORK}/unpacked/${package} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${deb} cannot be unpacked")
  endif()
endforeach()

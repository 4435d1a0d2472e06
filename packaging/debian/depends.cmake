# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) once every component is installed in its staging folder
# and before the .deb files are made: each package's Depends become the libraries its own ELF
# files need, as dpkg-shlibdeps finds them, followed by the ones the package declares.
#
# CPack's own CPACK_DEBIAN_PACKAGE_SHLIBDEPS would do the first half, but it also writes an
# ldconfig call into the maintainer scripts of every package with a shared object under
# /usr/lib, which a plug-in or a program's module in a private folder of its own never needs.
#
# Read from CPackConfig.cmake:
#   CPACK_ZORVI_SHLIBDEPS        dpkg-shlibdeps, empty where it is missing
#   CPACK_ZORVI_FALLBACK_DEPENDS what a package with ELF files depends on without it
#   CPACK_ZORVI_LIBRARY_DIRS     where a cross build's target libraries are
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

# True when the file starts with the ELF magic number.
function(zorvi_is_elf path result)
  file(READ "${path}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The shlibs:Depends dpkg-shlibdeps finds for the files of one staged package. It runs at the
# package's root, as cpack itself would run it: it wants a debian/control there, if empty, and
# takes the folder with a DEBIAN folder in it for the package's root.
function(zorvi_library_depends component root files result)
  file(WRITE "${root}/debian/control" "")
  file(MAKE_DIRECTORY "${root}/DEBIAN")
  set(search)
  foreach(dir IN LISTS CPACK_ZORVI_LIBRARY_DIRS)
    list(APPEND search "-l${dir}")
  endforeach()
  execute_process(COMMAND "${CPACK_ZORVI_SHLIBDEPS}" ${search} -O ${files}
                  WORKING_DIRECTORY "${root}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(REMOVE_RECURSE "${root}/debian" "${root}/DEBIAN")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-shlibdeps failed for the ${component} package:\n${err}")
  endif()
  if(err)
    message(STATUS "dpkg-shlibdeps on the ${component} package:\n${err}")
  endif()
  string(REGEX MATCH "shlibs:Depends=([^\n]*)" ignored "${out}")
  set(depends "${CMAKE_MATCH_1}")
  # A cross build's libraries come from the -cross packages, whose shlibs and symbols name the
  # target's packages with an architecture (libc6:arm64) or as themselves
  # (libgcc-s1-arm64-cross); on the target they are the plain packages.
  string(REGEX REPLACE ":[a-z0-9]+( |,|$)" "\\1" depends "${depends}")
  string(REGEX REPLACE "-[a-z0-9]+-cross( |,|$)" "\\1" depends "${depends}")
  set(${result} "${depends}" PARENT_SCOPE)
endfunction()

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER "${component}" upper)
  set(root "${CPACK_TEMPORARY_DIRECTORY}/${component}")
  file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
  set(elf_files)
  foreach(path IN LISTS staged)
    if(NOT IS_SYMLINK "${root}/${path}")
      zorvi_is_elf("${root}/${path}" is_elf)
      if(is_elf)
        list(APPEND elf_files "./${path}")
      endif()
    endif()
  endforeach()
  set(depends)
  if(elf_files AND CPACK_ZORVI_SHLIBDEPS)
    zorvi_library_depends(${component} "${root}" "${elf_files}" depends)
  elseif(elf_files)
    set(depends "${CPACK_ZORVI_FALLBACK_DEPENDS}")
  endif()
  set(declared "${CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS}")
  if(depends AND declared)
    set(depends "${depends}, ${declared}")
  elseif(declared)
    set(depends "${declared}")
  endif()
  set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "${depends}")
endforeach()

# The Debian side of the packages: one .deb for each install component, declared with
#
#   zorvi_debian_package(COMPONENT name PACKAGE debian-name SUMMARY "one line" DESCRIPTION text
#                        [DEPENDS relation...] [RECOMMENDS relation...] [SUGGESTS relation...])
#
# DESCRIPTION is the extended description: lines of at most 80 characters, paragraphs apart by
# an empty line. Besides the libraries dpkg-shlibdeps finds for the package's own programs and
# libraries (packaging/debian/depends.cmake), DEPENDS lists what else it needs; a package of this
# tree is named with its exact version, "zorvidome (= ${ZORVI_DEBIAN_VERSION})". Each package
# gets the copyright file and the changelog in /usr/share/doc/<debian-name>, and the lintian
# overrides of packaging/debian/lintian-overrides.in. Every component
# installed must be declared: zorvi_check_debian_packages() says which is not.

set(ZORVI_PACKAGE_MAINTAINER "ZorviDome developers <zorvidome@example.org>"
    CACHE STRING "Maintainer of the Debian packages, as: Name <address>")
if(NOT ZORVI_PACKAGE_MAINTAINER MATCHES "^[^<>@]+ <[^<> ]+@[^<> ]+>$")
  message(FATAL_ERROR "ZORVI_PACKAGE_MAINTAINER is '${ZORVI_PACKAGE_MAINTAINER}': "
                      "a Debian maintainer is a name and an e-mail address, as: Name <address>")
endif()
# The Debian revision: raised when the packages change while the project's version does not.
set(ZORVI_PACKAGE_RELEASE 1 CACHE STRING "Debian revision of the packages (the 1 of 1.31-1)")
set(ZORVI_DEBIAN_VERSION ${PROJECT_VERSION}-${ZORVI_PACKAGE_RELEASE})

# The copyright file in Debian's machine-readable form, holders and terms from LICENSE.
set(zorvi_debian_docs ${PROJECT_BINARY_DIR}/packaging/debian)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE zorvi_licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" zorvi_ignored "${zorvi_licence}")
set(zorvi_copyright_holders "${CMAKE_MATCH_1}")
string(FIND "${zorvi_licence}" "Permission is hereby granted" zorvi_terms_start)
string(SUBSTRING "${zorvi_licence}" ${zorvi_terms_start} -1 zorvi_licence_text)
string(STRIP "${zorvi_licence_text}" zorvi_licence_text)
string(REGEX REPLACE "\n\n" "\n.\n" zorvi_licence_text "${zorvi_licence_text}")
string(REPLACE "\n" "\n " zorvi_licence_text " ${zorvi_licence_text}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${zorvi_debian_docs}/copyright @ONLY)

# The changelog, compressed as Debian wants it: gzip -9n, so the same text gives the same bytes.
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${zorvi_debian_docs}/changelog.Debian @ONLY)
find_program(ZORVI_GZIP gzip)
if(ZORVI_GZIP)
  execute_process(COMMAND ${ZORVI_GZIP} -9 -n -f -k ${zorvi_debian_docs}/changelog.Debian RESULT_VARIABLE zorvi_status)
  if(NOT zorvi_status EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${zorvi_debian_docs}/changelog.Debian")
  endif()
endif()

function(zorvi_debian_package)
  cmake_parse_arguments(PARSE_ARGV 0 deb "" "COMPONENT;PACKAGE;SUMMARY;DESCRIPTION" "DEPENDS;RECOMMENDS;SUGGESTS")
  set_property(GLOBAL APPEND PROPERTY ZORVI_DEBIAN_COMPONENTS ${deb_COMPONENT})
  # A part this build leaves out (no Qt, no INDI) has nothing installed, and no package.
  get_cmake_property(installed COMPONENTS)
  if(NOT deb_COMPONENT IN_LIST installed)
    return()
  endif()
  string(TOUPPER "${deb_COMPONENT}" upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${deb_PACKAGE} PARENT_SCOPE)
  string(STRIP "${deb_DESCRIPTION}" description)
  set(CPACK_DEBIAN_${upper}_DESCRIPTION "${deb_SUMMARY}\n${description}" PARENT_SCOPE)
  foreach(field DEPENDS RECOMMENDS SUGGESTS)
    if(deb_${field})
      list(JOIN deb_${field} ", " relations)
      set(CPACK_DEBIAN_${upper}_PACKAGE_${field} "${relations}" PARENT_SCOPE)
    endif()
  endforeach()
  # The plug-in's copy of the copyright file is installed everywhere, so that an archive and a
  # plain `cmake --install` carry the licence too; the other packages' copies and the
  # changelogs are for the .deb files only.
  if(deb_COMPONENT STREQUAL "plugin")
    install(FILES ${zorvi_debian_docs}/copyright DESTINATION share/doc/${deb_PACKAGE} COMPONENT ${deb_COMPONENT})
  else()
    install(FILES ${zorvi_debian_docs}/copyright DESTINATION share/doc/${deb_PACKAGE} COMPONENT ${deb_COMPONENT}
            EXCLUDE_FROM_ALL)
  endif()
  if(ZORVI_GZIP)
    install(FILES ${zorvi_debian_docs}/changelog.Debian.gz DESTINATION share/doc/${deb_PACKAGE}
            COMPONENT ${deb_COMPONENT} EXCLUDE_FROM_ALL)
  endif()
  set(package ${deb_PACKAGE})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides.in
                 ${zorvi_debian_docs}/lintian-overrides/${deb_PACKAGE} @ONLY)
  install(FILES ${zorvi_debian_docs}/lintian-overrides/${deb_PACKAGE} DESTINATION share/lintian/overrides
          COMPONENT ${deb_COMPONENT} EXCLUDE_FROM_ALL)
endfunction()

# Fails the configuration on an install component no package is declared for: its files would
# otherwise land in a package named after the component, described by nothing.
function(zorvi_check_debian_packages)
  get_cmake_property(installed COMPONENTS)
  get_property(declared GLOBAL PROPERTY ZORVI_DEBIAN_COMPONENTS)
  list(JOIN declared ", " names)
  foreach(component IN LISTS installed)
    if(NOT component IN_LIST declared)
      message(FATAL_ERROR "install component '${component}' has no zorvi_debian_package(COMPONENT ${component} ...) "
                          "in the top CMakeLists.txt (every install() names one of: ${names})")
    endif()
  endforeach()
endfunction()

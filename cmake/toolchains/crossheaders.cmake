# Shared by the cross toolchains. Libraries and programs come from the target's own root (and
# from the prefixes given in CMAKE_PREFIX_PATH, such as the GoogleTest built for the target);
# the header-only libraries we use (fast_float, fmt, nlohmann-json) are the build machine's
# Debian packages, the same for every architecture. The compiler looks for them in /usr/include
# only after its own folders, so no header of the build machine's C library can take the place
# of the target's; CMake then counts /usr/include as the compiler's own and adds no -isystem for it.
set(CMAKE_FIND_ROOT_PATH ${zorvi_target_root} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(CMAKE_C_FLAGS_INIT "-idirafter /usr/include")
set(CMAKE_CXX_FLAGS_INIT "-idirafter /usr/include")
# fmt's CMake package lies in the build machine's architecture folder, which a search for the
# target's architecture does not look in; only its header-only target is used.
if(NOT fmt_DIR)
  file(GLOB zorvi_fmt_config /usr/lib/*/cmake/fmt/fmt-config.cmake)
  if(zorvi_fmt_config)
    list(GET zorvi_fmt_config 0 zorvi_fmt_config)
    get_filename_component(zorvi_fmt_dir ${zorvi_fmt_config} DIRECTORY)
    set(fmt_DIR ${zorvi_fmt_dir} CACHE PATH "fmt's CMake package (header-only use)" FORCE)
  endif()
endif()

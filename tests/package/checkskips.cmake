# What every check of the packages skips on, with the same words: a platform that makes no .deb
# (the list named `found` is empty) and a tool that is not installed (the variable named `tool`
# is empty; `missing` says which and where it comes from). A macro, so its return() ends the
# check that includes it.
macro(zorvi_skip_without found tool missing)
  if(NOT ${found})
    message(STATUS "SKIPPED: no .deb in ${WORK} on this platform")
    return()
  endif()
  if(NOT ${tool})
    message(STATUS "SKIPPED: ${missing}")
    return()
  endif()
endmacro()

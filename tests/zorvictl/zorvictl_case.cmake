# Runs the zorvictl program for one named case and checks its exit status and output.
#   cmake -DZORVICTL=<program> -DCASE=<name> -DWORKDIR=<scratch folder> -P zorvictl_case.cmake
# Every case uses a settings file of its own in WORKDIR, so no user settings are read or changed.

file(MAKE_DIRECTORY ${WORKDIR})
set(config ${WORKDIR}/${CASE}.ini)
file(REMOVE ${config})

if(CASE STREQUAL "demo")
  set(args --simulate --time-scale 40 --config ${config} demo)
  set(expect_exit 0)
  set(patterns
    "simulated drive unit on /dev/"
    "linked\n"
    "firmware version +2\\.31"
    "== goto 90\n"
    "arrived at azimuth 90\\.0"
    "== open\n"
    "shutter open \\("
    "arrived at azimuth 270\\.0"
    "shutter closed \\("
    "parked at azimuth 180\\.0"
    "unparked"
    "at home, azimuth 0\\.0"
    "unlinked")
elseif(CASE STREQUAL "trace_goto")
  set(args --simulate --trace --time-scale 40 --config ${config} goto 123.4)
  set(expect_exit 0)
  # The trace escapes the CR, so the line shows a backslash and an r.
  set(patterns "GO 123\\.4\\\\r" "azimuth 123\\.4" "arrived at azimuth 123\\.4")
elseif(CASE STREQUAL "broken_pipe")
  # The reader leaves once it has the line that announces the goto, written just before the
  # start, so the first progress line finds the pipe closed: the goto must be stopped then, not
  # left turning.
  set(args --simulate --trace --time-scale 1 --config ${config} goto 300)
  set(pipe_to head -4)
  set(expect_exit 130)
  set(patterns "> GO 300\\.0\\\\r.*> STOP\\\\r" "interrupted during goto 300\\.0; the dome was stopped")
elseif(CASE STREQUAL "goto_360")
  # 360 is north: the unit takes 0.0 to 359.9, so 0.0 is what goes out, and what is reported.
  set(args --simulate --trace --time-scale=40 --config=${config} -- goto 360)
  set(expect_exit 0)
  set(patterns "> GO 0\\.0\\\\r" "arrived at azimuth 0\\.0")
  set(absent "GO 360|-0\\.0")
elseif(CASE STREQUAL "bad_port")
  set(args --port /dev/zorvi-no-such-port --config ${config} status)
  set(expect_exit 1)
  set(patterns "host code 200: the serial port cannot be opened" "/dev/zorvi-no-such-port")
elseif(CASE STREQUAL "usage")
  set(args goto)
  set(expect_exit 2)
  set(patterns "goto needs one azimuth" "--help")
elseif(CASE STREQUAL "calibrate")
  set(args --simulate --time-scale 60 --config ${config} calibrate)
  set(expect_exit 0)
  set(patterns "shutter battery [0-9]+% .* \\(read as the dialog opened\\)" " s  calibrating\n"
    "calibration complete .*: 27450 ticks per revolution")
  # The battery is not read during a calibration: a progress line showing it shows a stale value.
  set(absent "calibrating[^\n]*battery")
elseif(CASE STREQUAL "settings")
  set(ENV{QT_QPA_PLATFORM} offscreen)
  set(args --simulate --config ${config} settings --dialog-timeout 1)
  set(expect_exit 0)
  set(patterns "settings dialog open" "settings dialog closed" "unlinked")
elseif(CASE STREQUAL "needs_no_qt")
  # Only the settings window needs Qt, and it is a module of its own: the program itself must not
  # make every command wait for Qt's libraries to be mapped.
  find_program(readelf NAMES readelf REQUIRED)
  execute_process(COMMAND ${readelf} -d ${ZORVICTL_FILE} RESULT_VARIABLE status OUTPUT_VARIABLE needed)
  if(NOT status EQUAL 0 OR NOT needed MATCHES "NEEDED")
    message(FATAL_ERROR "readelf -d ${ZORVICTL_FILE} failed: ${needed}")
  endif()
  if(needed MATCHES "libQt")
    message(FATAL_ERROR "zorvictl needs Qt at start-up:\n${needed}")
  endif()
  return()
elseif(CASE STREQUAL "setup_without_root")
  # A user who is not root and has no sudo is told the exact command to run as root; the demo's
  # set-up names only what the demo needs. Stubs stand in for dpkg-query (nothing installed),
  # id (not root) and locale (no locales), so nothing is installed whoever runs the test.
  set(stubs ${WORKDIR}/setup-stubs)
  file(REMOVE_RECURSE ${stubs})
  file(MAKE_DIRECTORY ${stubs})
  foreach(stub "dpkg-query:exit 1" "id:echo 1000" "locale:exit 0")
    string(REPLACE ":" ";" parts "${stub}")
    list(GET parts 0 name)
    list(GET parts 1 body)
    file(WRITE ${stubs}/${name} "#!/bin/sh\n${body}\n")
    file(CHMOD ${stubs}/${name} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  endforeach()
  foreach(tool grep dirname nproc)
    find_program(${tool}_program ${tool} REQUIRED)
    file(CREATE_LINK ${${tool}_program} ${stubs}/${tool} SYMBOLIC)
  endforeach()
  find_program(bash_program bash REQUIRED)
  # run_with_stubs(SCRIPT ARGS...): scripts/SCRIPT under bash with only the stubs on PATH, shown
  # with all it wrote; its exit status and standard error in `status` and `err`.
  function(run_with_stubs script)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env PATH=${stubs} ${bash_program} ${SOURCE_DIR}/scripts/${script}
      ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
    string(JOIN " " shown ${ARGN})
    message("$ scripts/${script} ${shown}\n${out}${err}(exit status ${status})")
    set(status ${status} PARENT_SCOPE)
    set(err "${err}" PARENT_SCOPE)
  endfunction()
  foreach(mode demo full)
    set(mode_args)
    if(mode STREQUAL "demo")
      set(mode_args --demo)
    endif()
    run_with_stubs(setup.sh ${mode_args})
    if(NOT status EQUAL 1 OR NOT err MATCHES "Run as root:\n  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends cmake g\\+\\+ make libfast-float-dev")
      message(FATAL_ERROR "no install command for root (${mode})")
    endif()
    if(mode STREQUAL "demo" AND err MATCHES "libgtest-dev|localedef|locales")
      message(FATAL_ERROR "the demo's set-up asks for what only the tests need")
    endif()
    if(mode STREQUAL "full" AND NOT err MATCHES "libgtest-dev.*\n  localedef -i de_DE -f UTF-8 de_DE.UTF-8\n")
      message(FATAL_ERROR "the full set-up lacks the test packages or the locale")
    endif()
  endforeach()
  # The ports script installs through the same function, so it says the same to the same user.
  foreach(port libcxx arm64 mingw)
    run_with_stubs(ports.sh ${port})
    if(NOT status EQUAL 1 OR NOT err MATCHES "^ports: missing, and installing needs root \\(there is no sudo here\\). Run as root:\n  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends cmake make libfast-float-dev libfmt-dev nlohmann-json3-dev googletest [^\n]+\nthen run this again.\n$")
      message(FATAL_ERROR "no install command for root (ports.sh ${port})")
    endif()
  endforeach()
  return()
elseif(CASE STREQUAL "bash_completion")
  # The script zorvictl makes from its tables, asked as bash asks it: a word being typed, the
  # words before it (bash splits --format=json at the '=').
  find_program(bash_program bash REQUIRED)
  execute_process(COMMAND ${ZORVICTL} --bash-completion OUTPUT_FILE ${WORKDIR}/completion.bash RESULT_VARIABLE status)
  file(WRITE ${WORKDIR}/completion-check.bash [=[
source "$1"
ask() { COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _zorvictl; echo "$* -> ${COMPREPLY[*]}"; }
ask zorvictl go
ask zorvictl --ti
ask zorvictl --format = j
ask zorvictl --timeout 5 ca
ask zorvictl --port /dev/null st
]=])
  execute_process(COMMAND ${bash_program} ${WORKDIR}/completion-check.bash ${WORKDIR}/completion.bash
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  message("${out}${err}")
  foreach(expected "zorvictl go -> goto\n" "zorvictl --ti -> --time-scale --timeout\n"
      "zorvictl --format = j -> json\n" "zorvictl --timeout 5 ca -> calibrate\n"
      "zorvictl --port /dev/null st -> status\n")
    string(FIND "${out}" "${expected}" at)
    if(at EQUAL -1 OR NOT status EQUAL 0 OR NOT err STREQUAL "")
      message(FATAL_ERROR "the completion lacks: ${expected}")
    endif()
  endforeach()
  return()
elseif(CASE STREQUAL "json_status")
  # A script reads the data alone on stdout: one JSON object, every notice on stderr.
  set(args --simulate --format=json --config=${config} status)
  set(expect_exit 0)
  set(patterns "linking to /dev/" "linked\n" "unlinked\n")
  set(stdout_is "^{\"kind\":\"status\",\"azimuth\":0\\.0,[^\n]*}\n$")
elseif(CASE STREQUAL "man_page")
  # Made at build time from --help and --version: the synopsis, every command and option.
  file(READ ${MAN_PAGE} page)
  execute_process(COMMAND ${ZORVICTL} --help OUTPUT_VARIABLE help)
  string(REGEX MATCHALL "\n  [a-z]+ |\n  --[a-z-]+" entries "${help}")
  foreach(expected ".TH ZORVICTL \"1\"" ".SH SYNOPSIS" "zorvictl 1\\.31" ${entries})
    string(STRIP "${expected}" expected)
    string(REPLACE "-" "\\\\?-" expected "${expected}")  # groff escapes the dashes
    if(NOT page MATCHES "${expected}")
      message(FATAL_ERROR "the man page lacks ${expected}")
    endif()
  endforeach()
  return()
elseif(CASE STREQUAL "version")
  set(args --version)
  set(expect_exit 0)
  set(patterns "^zorvictl [0-9]+\\.[0-9]+\n$")
elseif(CASE STREQUAL "port_refused")
  # Refused before anything is stored, with the reason; the stored port stays as it was.
  file(WRITE ${config} "[ZorviDome]\nPortName=/dev/zorvi-good\n")
  string(REPEAT "x" 1200 long)
  set(args --config ${config} port ${long})
  set(expect_exit 2)
  set(patterns "port: the port name is 1200 characters long")
  set(then_stored "PortName=/dev/zorvi-good")
else()
  message(FATAL_ERROR "no such case: ${CASE}")
endif()

if(pipe_to)
  execute_process(COMMAND ${ZORVICTL} ${args} COMMAND ${pipe_to}
    RESULTS_VARIABLE statuses OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
  list(GET statuses 0 status)
else()
  execute_process(COMMAND ${ZORVICTL} ${args}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
endif()
set(all "${out}${err}")
message("$ zorvictl ${args}\n${all}(exit status ${status})")

if(NOT status STREQUAL "${expect_exit}")
  message(FATAL_ERROR "exit status ${status}, expected ${expect_exit}")
endif()
foreach(pattern IN LISTS patterns)
  if(NOT all MATCHES "${pattern}")
    message(FATAL_ERROR "the output lacks: ${pattern}")
  endif()
endforeach()
if(stdout_is AND NOT out MATCHES "${stdout_is}")
  message(FATAL_ERROR "stdout holds more than the data:\n${out}")
endif()
if(then_stored)
  file(READ ${config} stored)
  if(NOT stored MATCHES "${then_stored}")
    message(FATAL_ERROR "the settings file lacks ${then_stored}:\n${stored}")
  endif()
endif()
foreach(pattern IN LISTS absent)
  if(all MATCHES "${pattern}")
    message(FATAL_ERROR "the output has what it must not: ${pattern}")
  endif()
endforeach()

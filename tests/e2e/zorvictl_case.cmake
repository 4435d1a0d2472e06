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
foreach(pattern IN LISTS absent)
  if(all MATCHES "${pattern}")
    message(FATAL_ERROR "the output has what it must not: ${pattern}")
  endif()
endforeach()

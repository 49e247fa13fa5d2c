# Runs `korvamon --script SCRIPT` without a display in a fresh configuration directory and checks the
# exit status, the error output and, when PNG is given, that a PNG image was written.
#   cmake -DKORVAMON=... -DSCRIPT=... -DWORKDIR=... -DSTATUS=0 [-DSTDERR=regex] [-DPNG=name]
#         [-DPREPARE=file.cmake] -P run_script.cmake
# PREPARE is included twice with STAGE "before" (the configuration directory is made) and
# "after" (the program has ended): it sets up what the journey starts with and checks what
# it leaves.
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR}/config)
if(DEFINED PREPARE)
  set(STAGE before)
  include(${PREPARE})
endif()
# No display at all: the program picks the offscreen platform itself.
unset(ENV{QT_QPA_PLATFORM})
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
set(ENV{KORVAMON_CONFIG_DIR} ${WORKDIR}/config)
execute_process(COMMAND ${KORVAMON} --script ${SCRIPT}
  WORKING_DIRECTORY ${WORKDIR} RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_VARIABLE out TIMEOUT 60)
message("${err}")
if(NOT "${status}" STREQUAL "${STATUS}")
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}")
endif()
if(DEFINED STDERR AND NOT err MATCHES "${STDERR}")
  message(FATAL_ERROR "error output does not match '${STDERR}'")
endif()
if(DEFINED PNG)
  if(NOT EXISTS ${WORKDIR}/${PNG})
    message(FATAL_ERROR "${PNG} was not written")
  endif()
  file(READ ${WORKDIR}/${PNG} head LIMIT 8 HEX)
  if(NOT head STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "${PNG} is not a PNG image")
  endif()
endif()
if(DEFINED PREPARE)
  set(STAGE after)
  include(${PREPARE})
endif()
if(DEFINED START_RECORD AND NOT EXISTS ${WORKDIR}/config/KORVAmon_start.sys)
  message(FATAL_ERROR "closing did not write KORVAmon_start.sys")
endif()

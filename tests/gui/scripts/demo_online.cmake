# COM2 is the simulated instrument; after the journey the online run's series and the
# record of "Measure" are files with their information files.
if(STAGE STREQUAL "before")
  file(WRITE ${WORKDIR}/config/KORVAmon_ports.ini "[PORTS]\nCOM2 = demo\n")
else()
  foreach(f DEMO-ONL.MWF DEMO-ONL.MWI DEMO-MEA.MWF DEMO-MEA.MWI)
    if(NOT EXISTS ${WORKDIR}/${f})
      message(FATAL_ERROR "${f} was not written")
    endif()
  endforeach()
  execute_process(COMMAND ${CLI} info ${WORKDIR}/DEMO-ONL.MWF OUTPUT_VARIABLE info RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT info MATCHES "Scan interval:  100 ms" OR NOT info MATCHES " 1  p1\\(bar\\).* 2  T2\\("
     OR NOT info MATCHES "Scans:          ([0-9]+)\n")
    message(FATAL_ERROR "the online series is not the one asked for:\n${info}")
  endif()
  # A run of 2.5 s of 100 ms rows, finished with its count in the header.
  set(scans ${CMAKE_MATCH_1})
  execute_process(COMMAND ${CLI} dump ${WORKDIR}/DEMO-ONL.MWF OUTPUT_VARIABLE rows)
  string(REGEX MATCHALL "\n" lines "${rows}")
  list(LENGTH lines count)
  if(scans LESS 10 OR NOT count EQUAL scans OR NOT rows MATCHES "^12.34\t-49.36\n")
    message(FATAL_ERROR "the online series holds ${count} rows, its header says ${scans}:\n${rows}")
  endif()
  execute_process(COMMAND ${CLI} dump ${WORKDIR}/DEMO-MEA.MWF OUTPUT_VARIABLE rows RESULT_VARIABLE status)
  # The simulator's stream values of channels p1 and T2 (positions 0 and 3), row 0.
  if(NOT status EQUAL 0 OR NOT rows STREQUAL "12.34\t-49.36\n")
    message(FATAL_ERROR "the measured records differ:\n${rows}")
  endif()
endif()

# COM2 is the simulated demo instrument.
if(STAGE STREQUAL "before")
  file(WRITE ${WORKDIR}/config/KORVAmon_ports.ini "[PORTS]\nCOM2 = demo\n")
endif()

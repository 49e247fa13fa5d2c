# COM1 is a device that does not exist.
if(STAGE STREQUAL "before")
  file(WRITE ${WORKDIR}/config/KORVAmon_ports.ini "[PORTS]\nCOM1 = ${WORKDIR}/no-such-port\n")
endif()

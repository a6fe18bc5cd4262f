# The Windows installer QuarlexSetup-<version>.exe, built with NSIS (Debian's
# nsis package cross-builds it) from the 32-bit tree's DLLs and programs.
find_program(QUARLEX_MAKENSIS makensis)
if(NOT QUARLEX_MAKENSIS)
  message(STATUS "makensis not found: no Windows installer")
  return()
endif()

set(QUARLEX_INSTALLER ${CMAKE_BINARY_DIR}/QuarlexSetup-${QUARLEX_VERSION}.exe)
set(script ${CMAKE_SOURCE_DIR}/setup/installer/quarlex.nsi)
# QuarlexSerial, J2534 over SLCAN adapters, is an optional component when this
# tree builds it.
set(serial_define "")
set(serial_target "")
set(serial_test_argument "")
if(TARGET QuarlexSerial)
  set(serial_define -DSERIAL=$<TARGET_FILE:QuarlexSerial>)
  set(serial_target QuarlexSerial)
  set(serial_test_argument serial)
endif()
add_custom_command(OUTPUT ${QUARLEX_INSTALLER}
  COMMAND ${QUARLEX_MAKENSIS} -V2 -DVERSION=${QUARLEX_VERSION} -DOUTFILE=${QUARLEX_INSTALLER}
          -DDRIVER=$<TARGET_FILE:QUARLEX> -DSETUP=$<TARGET_FILE:QuarlexSetup>
          -DUNREGISTER=$<TARGET_FILE:QuarlexUnregister> -DINI=${CMAKE_SOURCE_DIR}/config/QUARLEX.INI
          -DSIM=$<TARGET_FILE:QuarlexSim> -DMONITOR=$<TARGET_FILE:quarlex-monitor>
          -DSIMTOOL=$<TARGET_FILE:quarlex-sim> ${serial_define} ${script}
  DEPENDS ${script} ${CMAKE_SOURCE_DIR}/config/QUARLEX.INI QUARLEX QuarlexSetup QuarlexUnregister QuarlexSim
          quarlex-monitor quarlex-sim ${serial_target}
  VERBATIM)
add_custom_target(quarlex_installer ALL DEPENDS ${QUARLEX_INSTALLER})

# A silent install into a fresh Wine prefix, the installed files used, a
# silent uninstall, and the machine as it was.
if(QUARLEX_TESTS)
  add_test(NAME quarlex_installer_test
           COMMAND bash ${CMAKE_SOURCE_DIR}/setup/tests/installer_test.sh ${QUARLEX_INSTALLER} ${serial_test_argument})
  set_tests_properties(quarlex_installer_test PROPERTIES LABELS windows TIMEOUT 900)
endif()

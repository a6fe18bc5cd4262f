# Installation on Linux (cmake --install) and the Debian package built by CPack
# (cpack -G DEB, or `ninja package`): the three libraries, stripped in the
# package with their debug symbols in a -dbgsym package beside it; the tools
# with their man pages; the driver INI file and the RP1210 master file in
# /etc/quarlex; the J2534 registrations of QuarlexSim and QuarlexCan in
# /usr/share/passthru, the last directory the driver searches, so that files
# in ~/.passthru and /etc/passthru override them; the debug log directory and
# its logrotate rule; the copyright file and the changelog in
# /usr/share/doc/quarlex.
include(GNUInstallDirs)

# The libraries are loaded by name (dlopen "libQUARLEX.so"): the multiarch
# directory is on the loader's default path for /usr and /usr/local alike.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(QUARLEX_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(QUARLEX_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
endif()
# Fixed places: the driver's Windows directory, the J2534 registrations it
# searches, and the log directory of the installed INI file. They do not move
# with the prefix.
set(QUARLEX_CONFIG_DIR /etc/quarlex)
set(QUARLEX_PASSTHRU_DIR /usr/share/passthru)
set(QUARLEX_LOG_DIR /var/log/quarlex)
set(staging ${CMAKE_BINARY_DIR}/packaging)

install(TARGETS QUARLEX QuarlexSim QuarlexCan LIBRARY DESTINATION ${QUARLEX_INSTALL_LIBDIR})
# QuarlexSerial, J2534 over SLCAN adapters, when this tree builds it: the
# library and its registration under its own identity (device 11 of the INI
# file), whose "PORT" is left empty until the user sets the adapter's port.
set(QUARLEX_SERIAL_REGISTRATION "")
if(TARGET QuarlexSerial)
  install(TARGETS QuarlexSerial LIBRARY DESTINATION ${QUARLEX_INSTALL_LIBDIR})
  set(QUARLEX_SERIAL_REGISTRATION "quarlexserial|QuarlexSerial|QUARLEX|libQuarlexSerial.so")
endif()
install(TARGETS quarlex-monitor quarlex-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/quarlex_rp1210.h include/quarlex_j2534.h include/quarlex_j1939.h include/quarlex_sim.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quarlex)

# Man pages, compressed as Debian keeps them.
find_program(QUARLEX_GZIP gzip REQUIRED)
set(man_pages)
foreach(page quarlex-monitor quarlex-sim)
  set(source ${CMAKE_SOURCE_DIR}/packaging/man/${page}.1)
  set(compressed ${staging}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${staging}/man
    COMMAND ${QUARLEX_GZIP} -9nc ${source} > ${compressed}
    DEPENDS ${source} VERBATIM)
  list(APPEND man_pages ${compressed})
endforeach()
add_custom_target(quarlex_man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The driver INI file of an installed machine: the example file with the debug
# log in the log directory.
file(READ ${CMAKE_SOURCE_DIR}/config/QUARLEX.INI ini)
string(REGEX REPLACE "\nDebugFile=[^\n]*" "\nDebugFile=${QUARLEX_LOG_DIR}/DebugRP1210.txt" ini "${ini}")
file(WRITE ${staging}/QUARLEX.INI "${ini}")
file(WRITE ${staging}/RP121032.INI "[RP1210Support]\r\nAPIImplementations=QUARLEX\r\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/config/QUARLEX.INI)

# Configuration files are the user's once installed: `cmake --install` writes
# them only where they are missing (the package's dpkg keeps changed ones as
# conffiles). file(INSTALL) puts DESTDIR before an absolute destination.
function(quarlex_install_config file directory)
  get_filename_component(name ${file} NAME)
  install(CODE "
    set(target \"\$ENV{DESTDIR}${directory}/${name}\")
    if(EXISTS \"\${target}\")
      message(STATUS \"Kept: \${target}\")
    else()
      file(INSTALL DESTINATION \"${directory}\" TYPE FILE FILES \"${file}\")
    endif()")
endfunction()
quarlex_install_config(${staging}/QUARLEX.INI ${QUARLEX_CONFIG_DIR})
quarlex_install_config(${staging}/RP121032.INI ${QUARLEX_CONFIG_DIR})

# The J2534 registrations name the libraries where this installation puts
# them, so they are written at install time, when the prefix is known.
# QuarlexSim registers under its own identity, so it serves only its own
# device (10 of the INI file) and never stands in for a vendor's adapter;
# QuarlexCan serves the MARN model (device 2) on can0 and can1.
foreach(entry "quarlexsim|QuarlexSim|QUARLEX|libQuarlexSim.so"
              "quarlexcan|MARN|Velmora Systems Inc.|libQuarlexCan.so" ${QUARLEX_SERIAL_REGISTRATION})
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 file_name)
  list(GET entry 1 QUARLEX_J2534_NAME)
  list(GET entry 2 QUARLEX_J2534_VENDOR)
  list(GET entry 3 library)
  set(QUARLEX_J2534_LIBRARY "@QUARLEX_INSTALLED_LIBDIR@/${library}")
  # QuarlexCan reads the interfaces of its two CAN pairs from its registration.
  set(QUARLEX_J2534_EXTRA "")
  if(file_name STREQUAL "quarlexcan")
    set(QUARLEX_J2534_EXTRA "\n  \"INTERFACE\": \"can0\",\n  \"INTERFACE2\": \"can1\",")
  elseif(file_name STREQUAL "quarlexserial")
    set(QUARLEX_J2534_EXTRA "\n  \"PORT\": \"\",")
  endif()
  configure_file(packaging/passthru.json.in ${staging}/${file_name}.json.in @ONLY)
  install(CODE "
    set(QUARLEX_INSTALLED_LIBDIR \"\${CMAKE_INSTALL_PREFIX}/${QUARLEX_INSTALL_LIBDIR}\")
    configure_file(\"${staging}/${file_name}.json.in\" \"${staging}/installed/${file_name}.json\" @ONLY)
    file(INSTALL DESTINATION \"${QUARLEX_PASSTHRU_DIR}\" TYPE FILE
         FILES \"${staging}/installed/${file_name}.json\")")
endforeach()

# Any application's user may turn the debug log on, so the directory is
# writable by all, sticky as /tmp is: nobody removes another's log. The
# package leaves it out of its files (packaging/debian/package_tree.cmake) and
# makes it in its postinst instead, so that purging can remove the logs.
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}${QUARLEX_LOG_DIR}\")
  execute_process(COMMAND chmod 1777 \"\$ENV{DESTDIR}${QUARLEX_LOG_DIR}\" COMMAND_ERROR_IS_FATAL ANY)")
# The logrotate rule deletes old debug logs (packaging/debian/quarlex.logrotate).
set(QUARLEX_LOGROTATE_DIR /etc/logrotate.d)
configure_file(packaging/debian/quarlex.logrotate ${staging}/logrotate/quarlex COPYONLY)
quarlex_install_config(${staging}/logrotate/quarlex ${QUARLEX_LOGROTATE_DIR})

# The copyright file and the changelog (compressed, as Debian keeps it).
set(QUARLEX_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/quarlex)
set(changelog ${staging}/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND ${QUARLEX_GZIP} -9nc ${CMAKE_SOURCE_DIR}/packaging/debian/changelog > ${changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog VERBATIM)
add_custom_target(quarlex_changelog ALL DEPENDS ${changelog})
install(FILES packaging/debian/copyright ${changelog} DESTINATION ${QUARLEX_DOC_DIR})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarlex)
set(CPACK_PACKAGE_VERSION ${QUARLEX_VERSION})
set(CPACK_PACKAGE_CONTACT "QUARLEX developers <quarlex@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "RP1210C driver over J2534 adapters, with a virtual adapter")
# The description's lines are kept under 80 characters, as Debian's tools
# show them.
set(CPACK_PACKAGE_DESCRIPTION "QUARLEX is an RP1210C driver (libQUARLEX.so) that serves RP1210
applications through SAE J2534 PassThru libraries.
The package holds the driver, QuarlexSim (a virtual J2534 adapter with a
simulated vehicle), QuarlexCan (J2534 over SocketCAN), the bus monitor
quarlex-monitor and quarlex-sim, which offers the simulated vehicle to any
SLCAN tool.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The debug symbols go to quarlex-dbgsym_<version>_amd64.ddeb (found by build
# id under /usr/lib/debug); the files of the package itself are stripped.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# Absolute destinations (/etc, /usr/share/passthru, /var/log) go into the
# package's tree, never into the building machine's.
# The package installs under /usr whatever this tree's prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
file(WRITE ${staging}/conffiles
     "${QUARLEX_CONFIG_DIR}/QUARLEX.INI\n${QUARLEX_CONFIG_DIR}/RP121032.INI\n${QUARLEX_LOGROTATE_DIR}/quarlex\n")
# The loader's cache is refreshed by dpkg's ldconfig trigger, not by the
# maintainer scripts.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${staging}/conffiles ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
    ${CMAKE_SOURCE_DIR}/packaging/debian/postrm ${CMAKE_SOURCE_DIR}/packaging/debian/triggers)
# The package's own tree: without the log directory (postinst makes it), with
# the lintian overrides.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/packaging/debian/package_tree.cmake)
set(CPACK_QUARLEX_LOG_DIR ${QUARLEX_LOG_DIR})
set(CPACK_QUARLEX_LINTIAN_OVERRIDES ${CMAKE_SOURCE_DIR}/packaging/debian/lintian-overrides)
include(CPack)

# The package built, installed into a throw-away root, used, upgraded, removed
# and purged. Sanitizer trees make no package.
if(QUARLEX_TESTS AND QUARLEX_SANITIZE STREQUAL "" AND NOT QUARLEX_FUZZ)
  add_test(NAME quarlex_package_test
           COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/tests/package_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(quarlex_package_test PROPERTIES LABELS package TIMEOUT 600)
endif()

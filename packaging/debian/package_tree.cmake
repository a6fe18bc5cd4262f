# Run by CPack on the package's staged tree before it is packed (its
# CPACK_PRE_BUILD_SCRIPTS): the debug log directory that `cmake --install`
# makes is taken out, since the package's postinst makes it and its postrm
# removes it on purge; the lintian overrides, which only the package needs,
# are put in.
set(tree "${CPACK_TEMPORARY_DIRECTORY}")
file(REMOVE_RECURSE "${tree}${CPACK_QUARLEX_LOG_DIR}")
# The parents the log directory brought (/var/log, /var) are the system's.
foreach(parent /var/log /var)
  file(GLOB left "${tree}${parent}/*")
  if(NOT left)
    file(REMOVE_RECURSE "${tree}${parent}")
  endif()
endforeach()
# configure_file, not file(INSTALL): CPack's DESTDIR is still set here.
configure_file("${CPACK_QUARLEX_LINTIAN_OVERRIDES}" "${tree}/usr/share/lintian/overrides/quarlex" COPYONLY)

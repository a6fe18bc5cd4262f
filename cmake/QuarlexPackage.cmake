# Installation and packages: on Linux `cmake --install` and a Debian package,
# on Windows an NSIS installer, each built from its own tree.
set(QUARLEX_VERSION 4.3.0)
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/QuarlexWindowsInstaller.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/QuarlexLinuxPackage.cmake)
endif()

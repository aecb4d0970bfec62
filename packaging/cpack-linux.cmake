# Read by cpack for each generator of the Linux packages (CPACK_PROJECT_CONFIG_FILE), the
# .tar.gz and the .deb.

# Every time in the packages is the source date, unless the caller gives one.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_BRENVALE_SOURCE_DATE_EPOCH})
endif()

# The .deb holds Debian's own files besides the installed tree (debian.cmake).
if(CPACK_GENERATOR STREQUAL "DEB")
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${CPACK_BRENVALE_BINARY_DIR} ${CPACK_BRENVALE_PROJECT}
       debian /)
endif()

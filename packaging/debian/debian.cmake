# The .deb, made by CPack's DEB generator from the same installed tree as the .tar.gz, with
# what Debian asks of a package besides: the copyright file, the changelog, a manual page
# for brenvale-register, the maintainer scripts and lintian's overrides (the files of the
# component "debian", which only the .deb holds).
#
# The browsers' registrations and the manifest beside the host are no files of the package:
# brenvale-register writes them in postinst and removes them in prerm, through its one table
# of browsers, so that an upgrade keeps what an administrator registered with the tool since,
# and removing the package removes them, not only purging it.

set(deb_work ${CMAKE_CURRENT_BINARY_DIR}/debian)
file(MAKE_DIRECTORY ${deb_work})

# The maintainer, "Name <address>": given at configure time, else the identity that Debian's
# own tools use, else that of the git checkout, else of its last commit.
if(NOT DEFINED CACHE{BRENVALE_MAINTAINER})
  set(maintainer "")
  if("$ENV{DEBEMAIL}" MATCHES "<.+>")
    set(maintainer "$ENV{DEBEMAIL}")
  elseif(NOT "$ENV{DEBFULLNAME}" STREQUAL "" AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
    set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  else()
    execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} config user.name
                    OUTPUT_VARIABLE git_name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} config user.email
                    OUTPUT_VARIABLE git_email OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(git_name AND git_email)
      set(maintainer "${git_name} <${git_email}>")
    else()
      execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 "--format=%an <%ae>"
                      OUTPUT_VARIABLE maintainer OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endif()
  set(BRENVALE_MAINTAINER "${maintainer}" CACHE STRING
      "Maintainer of the .deb, \"Name <address>\" (default: DEBFULLNAME and DEBEMAIL, else git's identity)")
endif()
if(BRENVALE_MAINTAINER STREQUAL "")
  message(WARNING "No maintainer for the .deb: it is left out. Give one with "
                  "-DBRENVALE_MAINTAINER='Name <address>', or DEBFULLNAME and DEBEMAIL.")
  return()
endif()
if(NOT BRENVALE_MAINTAINER MATCHES "^[^<>]*[^<> ] <[^<> @]+@[^<> @]+>$")
  message(FATAL_ERROR "BRENVALE_MAINTAINER '${BRENVALE_MAINTAINER}' is not of the form "
                      "'Name <address>'")
endif()

# The copyright file in Debian's machine-readable form, from the licence itself.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "Copyright (\\(c\\) )?([^\n]+)\n+(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no copyright line followed by the licence text")
endif()
set(holders "${CMAKE_MATCH_2}")
string(REPLACE "\n\n" "\n.\n" license_text "${CMAKE_MATCH_3}")
string(REPLACE "\n" "\n " license_text " ${license_text}")
file(CONFIGURE OUTPUT ${deb_work}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: brenvale-host

Files: *
Copyright: ${holders}
License: Expat

License: Expat
${license_text}
")

# The changelog, dated by the source date, and compressed as Debian's tools do (no name or time
# in the gzip header, so that the bytes follow from the text alone).
# The environment is put back as it was: an empty SOURCE_DATE_EPOCH left behind would make
# every later compiler check of this configure fail (clang refuses an empty one).
set(had_epoch FALSE)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(had_epoch TRUE)
  set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
endif()
set(ENV{SOURCE_DATE_EPOCH} ${BRENVALE_SOURCE_DATE_EPOCH})
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(had_epoch)
  set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
else()
  unset(ENV{SOURCE_DATE_EPOCH})
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${deb_work}/changelog @ONLY)

find_program(BRENVALE_GZIP gzip REQUIRED)
set(deb_files ${deb_work}/changelog.gz)
add_custom_command(OUTPUT ${deb_work}/changelog.gz
                   COMMAND ${BRENVALE_GZIP} -9nkf ${deb_work}/changelog
                   DEPENDS ${deb_work}/changelog VERBATIM)
install(FILES ${deb_work}/copyright ${deb_work}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/brenvale-host
        COMPONENT debian EXCLUDE_FROM_ALL)

# The manual page, from the tool's own --help and --version.
find_program(BRENVALE_HELP2MAN help2man)
if(BRENVALE_HELP2MAN)
  set(manual ${deb_work}/brenvale-register.1)
  add_custom_command(OUTPUT ${manual}.gz
                     COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8
                             SOURCE_DATE_EPOCH=${BRENVALE_SOURCE_DATE_EPOCH}
                             ${BRENVALE_HELP2MAN} --no-info --output=${manual}
                             "--name=register the Brenvale host with the browsers, and find out why it cannot connect"
                             $<TARGET_FILE:brenvale-register>
                     COMMAND ${BRENVALE_GZIP} -9nf ${manual}
                     DEPENDS brenvale-register VERBATIM)
  list(APPEND deb_files ${manual}.gz)
  install(FILES ${manual}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT debian EXCLUDE_FROM_ALL)
else()
  message(WARNING "help2man not found: the .deb has no manual page for brenvale-register "
                  "(./scripts/install-deps.sh package installs it)")
endif()
add_custom_target(brenvale-deb-files ALL DEPENDS ${deb_files})

install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME brenvale-host
        COMPONENT debian EXCLUDE_FROM_ALL)

# The maintainer scripts run the package's own tool, beside the host (the .deb installs under
# /usr): not the link in /usr/bin, which may have gone.
set(BRENVALE_DEB_TOOL /usr/${program_dir}/brenvale-register)
foreach(script postinst prerm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${script}.in ${deb_work}/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
endforeach()

list(APPEND CPACK_GENERATOR DEB)
set_property(GLOBAL PROPERTY BRENVALE_DEB TRUE)  # for the tests of the .deb (tests/deb)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${BRENVALE_VERSION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BRENVALE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
# Below the summary line (CPACK_PACKAGE_DESCRIPTION_SUMMARY), lines of at most 80 columns, as
# Debian's tools show them.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Started by a Chromium-family browser for each message of the Brenvale
extension, it passes the request to the Brenvale application's local bridge
on 127.0.0.1 and answers with one fixed sentence.

The package registers the host machine-wide for the extension it is built
for, with every browser that brenvale-register knows. brenvale-register
registers it for other extensions too, and finds out why an extension
cannot connect.")
# The dependencies are those of the built programs, found by dpkg-shlibdeps: no more than the
# C library once the C++ library is linked in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${deb_work}/postinst;${deb_work}/prerm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The component of Debian's own files goes into the .deb alone (packaging/cpack-linux.cmake).
set(CPACK_BRENVALE_BINARY_DIR ${PROJECT_BINARY_DIR})
set(CPACK_BRENVALE_PROJECT ${PROJECT_NAME})

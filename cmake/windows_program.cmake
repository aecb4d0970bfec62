# What a Windows program of the product gets besides its code: the version resource (product
# and file version, description and copyright, as Explorer's Properties and Task Manager show
# them) and, when a certificate is given, an Authenticode signature.
set(BRENVALE_PRODUCT_NAME "Brenvale Browser Helper")
set(BRENVALE_PUBLISHER Okomari)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE BRENVALE_COPYRIGHT LIMIT_COUNT 1 REGEX "^Copyright ")
string(REPLACE "(c)" "©" BRENVALE_COPYRIGHT "${BRENVALE_COPYRIGHT}")

# The time that stands for the build wherever a file format wants one (archive entries,
# signatures): SOURCE_DATE_EPOCH, else the time of the source tree's last commit, else the first
# day that a zip file can hold. Never the time of the build, so that builds are reproducible.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(BRENVALE_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE BRENVALE_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_failed ERROR_QUIET)
  if(git_failed OR NOT BRENVALE_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    set(BRENVALE_SOURCE_DATE_EPOCH 315619200)  # 1980-01-02
  endif()
endif()

# Signing: a certificate (PEM, the chain up to the issuer) and its private key, as cache
# variables or from the environment; never kept in the source tree.
if(WIN32)
  set(BRENVALE_SIGN_CERT "$ENV{BRENVALE_SIGN_CERT}" CACHE FILEPATH
      "Authenticode certificate (PEM) for the exes and the installer; empty: unsigned")
  set(BRENVALE_SIGN_KEY "$ENV{BRENVALE_SIGN_KEY}" CACHE FILEPATH
      "Private key (PEM) of BRENVALE_SIGN_CERT")
  set(BRENVALE_SIGN_PASSWORD_FILE "$ENV{BRENVALE_SIGN_PASSWORD_FILE}" CACHE FILEPATH
      "File holding the password of BRENVALE_SIGN_KEY, if it has one")
  # BRENVALE_SIGN_SCRIPT: a script that signs the file it is given in place; the installer's
  # build runs it too, for the installer and its uninstaller. Empty when unsigned.
  set(BRENVALE_SIGN_SCRIPT "")
  if(BRENVALE_SIGN_CERT OR BRENVALE_SIGN_KEY)
    if(NOT EXISTS "${BRENVALE_SIGN_CERT}" OR NOT EXISTS "${BRENVALE_SIGN_KEY}")
      message(FATAL_ERROR "Signing needs both BRENVALE_SIGN_CERT and BRENVALE_SIGN_KEY to name "
                          "files: '${BRENVALE_SIGN_CERT}', '${BRENVALE_SIGN_KEY}'")
    endif()
    find_program(BRENVALE_OSSLSIGNCODE osslsigncode REQUIRED)
    # The signing time is the source date, so that a signed build is reproducible too.
    set(sign_words ${BRENVALE_OSSLSIGNCODE} sign -certs ${BRENVALE_SIGN_CERT}
                   -key ${BRENVALE_SIGN_KEY} -h sha256 -n ${BRENVALE_PRODUCT_NAME})
    if(BRENVALE_SIGN_PASSWORD_FILE)
      list(APPEND sign_words -readpass ${BRENVALE_SIGN_PASSWORD_FILE})
    endif()
    set(sign_line "")
    foreach(word IN LISTS sign_words)
      string(REPLACE "'" "'\\''" word "${word}")
      string(APPEND sign_line " '${word}'")
    endforeach()
    set(BRENVALE_SIGN_SCRIPT ${PROJECT_BINARY_DIR}/sign-file.sh)
    file(WRITE ${BRENVALE_SIGN_SCRIPT}
         "#!/bin/sh\n# Signs the file it is given, in place, at the time given after it (default: the\n"
         "# source date). Written by cmake/windows_program.cmake.\n"
         "set -e\nrm -f \"\$1.signed\"\n"
         "${sign_line} -time \"\${2:-${BRENVALE_SOURCE_DATE_EPOCH}}\" -in \"\$1\" -out \"\$1.signed\" >/dev/null\n"
         "mv -f \"\$1.signed\" \"\$1\"\n")
    message(STATUS "Signing: the exes and the installer are signed with ${BRENVALE_SIGN_CERT}")
  else()
    message(STATUS "Signing: no certificate given (BRENVALE_SIGN_CERT and BRENVALE_SIGN_KEY): "
                   "the exes and the installer are unsigned")
  endif()
endif()

# Gives the program target its version resource and its signature; nothing elsewhere than on
# Windows. windres runs by hand, so that the compile options of C++ never reach it.
function(brenvale_finish_windows_program target description)
  if(NOT WIN32)
    return()
  endif()
  string(REPLACE "." "," rc_version "${BRENVALE_VERSION}")
  set(rc_description "${description}")
  set(rc_name "${target}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
  set(object ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.o)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in ${rc} @ONLY)
  add_custom_command(OUTPUT ${object}
                     COMMAND ${CMAKE_RC_COMPILER} --codepage=65001 --output-format=coff
                             -i ${target}-version.rc -o ${target}-version.o
                     DEPENDS ${rc}
                     WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                     COMMENT "Version resource of ${target}")
  set_source_files_properties(${object} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
  target_sources(${target} PRIVATE ${object})

  if(BRENVALE_SIGN_SCRIPT)
    # The time on the command line: a new source date (a new commit) links and signs the program
    # again, as a build from scratch would.
    add_custom_command(TARGET ${target} POST_BUILD
                       COMMAND sh ${BRENVALE_SIGN_SCRIPT} $<TARGET_FILE:${target}>
                               ${BRENVALE_SOURCE_DATE_EPOCH}
                       COMMENT "Signing ${target}" VERBATIM)
  endif()
endfunction()

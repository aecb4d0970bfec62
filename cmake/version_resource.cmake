# The Windows version resource of a program: product and file version, description and
# copyright, as Explorer's Properties and Task Manager show them.
set(BRENVALE_PRODUCT_NAME "Brenvale Browser Helper")
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE BRENVALE_COPYRIGHT LIMIT_COUNT 1 REGEX "^Copyright ")
string(REPLACE "(c)" "©" BRENVALE_COPYRIGHT "${BRENVALE_COPYRIGHT}")

# Gives target its version resource; nothing elsewhere than on Windows. windres runs by hand,
# so that the compile options of C++ never reach it.
function(brenvale_add_version_resource target description)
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
endfunction()

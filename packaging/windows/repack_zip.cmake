# Run by cpack after it has made the Windows zip: makes the zip reproducible
# (repack_zip.py). SOURCE_DATE_EPOCH at packaging time wins over the configured source date.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  set(epoch ${CPACK_BRENVALE_SOURCE_DATE_EPOCH})
endif()
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND ${CPACK_BRENVALE_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/repack_zip.py
                          ${zip} ${epoch}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Cannot make ${zip} reproducible")
  endif()
endforeach()

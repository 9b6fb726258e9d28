# Makes one empty master database: cmake -DCSSUTIL=... -DBUCKETS=N -DOUT=file -P make_master.cmake
# The utility adds to an existing file, so a stale one goes first; it creates
# the file in the size asked for when none is there.
file(REMOVE ${OUT})
execute_process(COMMAND ${CSSUTIL} -b -r -s ${BUCKETS} ${OUT}
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 0 OR NOT EXISTS ${OUT})
  file(REMOVE ${OUT})
  message(FATAL_ERROR "${CSSUTIL} could not make ${OUT} (${status})")
endif()

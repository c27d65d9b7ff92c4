# Runs PROGRAM and compares its standard output with the file EXPECTED.
#   cmake -DPROGRAM=... -DEXPECTED=... -P run_and_compare.cmake
execute_process(COMMAND ${PROGRAM} OUTPUT_VARIABLE out RESULT_VARIABLE status)
file(READ ${EXPECTED} want)
if(NOT status EQUAL 0 OR NOT out STREQUAL want)
  message(FATAL_ERROR "${PROGRAM} exited with ${status} and printed:\n${out}\nexpected:\n${want}")
endif()

# A program of ours as a user first meets it: --help exits 0 with its usage on standard output;
# a word it does not take exits 2 with one line on standard error that ends "; try --help".
# cmake -DPROGRAM=... -DNAME=... -DBAD=... -P program_usage_test.cmake
execute_process(COMMAND ${PROGRAM} --help RESULT_VARIABLE result OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT result STREQUAL "0" OR NOT out MATCHES "^usage: ${NAME} " OR NOT err STREQUAL "")
  message(FATAL_ERROR "${NAME} --help: exit ${result}\nstdout: ${out}\nstderr: ${err}")
endif()
execute_process(COMMAND ${PROGRAM} ${BAD} RESULT_VARIABLE result OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT result STREQUAL "2" OR NOT err MATCHES "^${NAME}: [^\n]*; try --help\n$" OR
   NOT out STREQUAL "")
  message(FATAL_ERROR "${NAME} ${BAD}: exit ${result} (expected 2 and one line)\n"
                      "stdout: ${out}\nstderr: ${err}")
endif()

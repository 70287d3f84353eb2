# Runs a fuzz target over its seed corpus with TMPDIR set to an empty folder of its own, and fails
# when the target fails, leaves anything in that folder, or leaves a folder of its name in /tmp
# (made there whatever TMPDIR says).
# cmake -DPROGRAM=<target> -DNAME=<name> -DCORPUS=<folder> -DSCRATCH=<folder> -P RunFuzzSeeds.cmake
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
file(GLOB before "/tmp/${NAME}.*")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "TMPDIR=${SCRATCH}" "${PROGRAM}" "${CORPUS}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${rc}")
endif()
file(GLOB left "${SCRATCH}/*")
file(GLOB after "/tmp/${NAME}.*")
if(before)
  list(REMOVE_ITEM after ${before})
endif()
if(left OR after)
  message(FATAL_ERROR "${PROGRAM} left behind: ${left} ${after}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")

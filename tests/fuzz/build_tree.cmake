# Builds the nested fuzz tree TREE with QUIL_JOBS jobs (all logical cores when unset).
set(jobs "$ENV{QUIL_JOBS}")
if(NOT jobs)
  cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${TREE} -j ${jobs} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "fuzz targets: the build in ${TREE} failed")
endif()

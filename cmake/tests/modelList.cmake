# Configures scratch copies of the top-level CMakeLists.txt with model lists that name a folder that
# does not exist or a folder that lacks one of a model's files: each configure must fail, naming it.
#   cmake -DSOURCE=<repository> -DSCRATCH=<folder> -P modelList.cmake
if(NOT SOURCE OR NOT SCRATCH)
  message(FATAL_ERROR "modelList.cmake: give -DSOURCE and -DSCRATCH")
endif()
file(REMOVE_RECURSE ${SCRATCH})
set(tree ${SCRATCH}/source)
file(MAKE_DIRECTORY ${tree}/models)
file(COPY ${SOURCE}/CMakeLists.txt ${SOURCE}/cmake DESTINATION ${tree})
file(COPY ${SOURCE}/models/tensor DESTINATION ${tree}/models)
# Models with one of their three files missing.
file(COPY ${SOURCE}/models/tensor/modelparameters.h ${SOURCE}/models/tensor/modelfunctions.h
     DESTINATION ${tree}/models/nodescription)
file(COPY ${SOURCE}/models/tensor/modelparameters.h DESTINATION ${tree}/models/nofunctions)
file(WRITE ${tree}/models/nofunctions/nofunctions_priors "P_init[1,1,1,1,1,1,1]\n")

set(failures 0)
# expect_refused(<models> <text>): configuring with ORVANTA_MODELS=<models> fails with <text> in its output.
function(expect_refused models text)
  set(build ${SCRATCH}/build)
  file(REMOVE_RECURSE ${build})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${build} "-DORVANTA_MODELS=${models}" -DORVANTA_TESTS=OFF
                  -DORVANTA_TEST_MODELS=OFF RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " said "${out} ${err}")
  string(FIND "${said}" "${text}" at)
  if(status EQUAL 0 OR at LESS 0)
    message(SEND_ERROR "ORVANTA_MODELS=${models}: status ${status}, expected a failure saying \"${text}\":\n${err}")
  else()
    message(STATUS "ORVANTA_MODELS=${models}: refused, \"${text}\"")
  endif()
endfunction()

expect_refused("tensor;stikmean" "Model \"stikmean\": there is no folder models/stikmean")
expect_refused("nodescription" "the folder models/nodescription has no nodescription_priors")
expect_refused("tensor;nofunctions" "the folder models/nofunctions has no modelfunctions.h")
expect_refused("" "ORVANTA_MODELS names no model")
file(REMOVE_RECURSE ${SCRATCH})

# cmake -DDIR=<folder> -DSTEP=create|check -P testTmpdir.cmake
# create: makes the tests' temporary folder (their TMPDIR), empty, and notes the time.
# check: fails when the tests left anything in that folder; removes the folder otherwise. GoogleTest
# keeps captured output in /tmp whatever TMPDIR says, and leaves it there when a death test's child
# exits while a capture is open: a captured stream in /tmp newer than the start fails the check too
# under CI, where the suite runs alone, and is only reported elsewhere, where it may be another
# suite's.
set(started "${DIR}/.started")
if(STEP STREQUAL "create")
  file(REMOVE_RECURSE "${DIR}")
  file(MAKE_DIRECTORY "${DIR}")
  file(TOUCH "${started}")
elseif(STEP STREQUAL "check")
  file(GLOB left LIST_DIRECTORIES true "${DIR}/*" "${DIR}/.*")
  list(REMOVE_ITEM left "${started}")
  file(GLOB streams "/tmp/gtest_captured_stream.*")
  set(new_streams "")
  foreach(stream ${streams})
    if(NOT EXISTS "${started}" OR "${stream}" IS_NEWER_THAN "${started}")
      list(APPEND new_streams "${stream}")
    endif()
  endforeach()
  if(new_streams AND "$ENV{CI}" STREQUAL "true")
    list(APPEND left ${new_streams})
  elseif(new_streams)
    string(REPLACE ";" "\n  " new_streams "${new_streams}")
    message(WARNING "Captured streams of GoogleTest made in /tmp while the tests ran, by them or by "
                    "another suite running at the same time:\n  ${new_streams}")
  endif()
  if(left)
    list(LENGTH left count)
    string(REPLACE ";" "\n  " left "${left}")
    message(FATAL_ERROR "The tests left ${count} files or folders behind:\n  ${left}")
  endif()
  file(REMOVE_RECURSE "${DIR}")
else()
  message(FATAL_ERROR "STEP must be create or check, not ${STEP}")
endif()

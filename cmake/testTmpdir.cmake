# cmake -DDIR=<folder> -DSTEP=create|check -P testTmpdir.cmake
# create: makes the tests' temporary folder (their TMPDIR), empty, and notes the time.
# check: fails when the tests left anything in that folder, or a captured stream of GoogleTest in
# /tmp (where GoogleTest keeps them whatever TMPDIR says, and leaves them when a death test's child
# exits while one is open); removes the folder otherwise.
set(started "${DIR}/.started")
if(STEP STREQUAL "create")
  file(REMOVE_RECURSE "${DIR}")
  file(MAKE_DIRECTORY "${DIR}")
  file(TOUCH "${started}")
elseif(STEP STREQUAL "check")
  file(GLOB left LIST_DIRECTORIES true "${DIR}/*" "${DIR}/.*")
  list(REMOVE_ITEM left "${started}")
  file(GLOB streams "/tmp/gtest_captured_stream.*")
  foreach(stream ${streams})
    if(NOT EXISTS "${started}" OR "${stream}" IS_NEWER_THAN "${started}")
      list(APPEND left "${stream} (or of another test suite running at the same time)")
    endif()
  endforeach()
  if(left)
    list(LENGTH left count)
    string(REPLACE ";" "\n  " left "${left}")
    message(FATAL_ERROR "The tests left ${count} files or folders behind:\n  ${left}")
  endif()
  file(REMOVE_RECURSE "${DIR}")
else()
  message(FATAL_ERROR "STEP must be create or check, not ${STEP}")
endif()

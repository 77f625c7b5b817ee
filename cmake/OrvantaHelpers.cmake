# orvanta_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable; each test case becomes a CTest test.
function(orvanta_add_test name)
  if(NOT ORVANTA_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "WORKING_DIRECTORY" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${T_WORKING_DIRECTORY}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${ORVANTA_TEST_PROPERTIES})
endfunction()

# orvanta_test_properties(<tests...>)
# The environment and temporary folder of every test, for tests added with add_test.
function(orvanta_test_properties)
  set_tests_properties(${ARGN} PROPERTIES ${ORVANTA_TEST_PROPERTIES})
endfunction()

# orvanta_add_library(<name> [DEPS <targets...>])
# A library from every *.cpp in the current folder (header-only when there are none),
# exporting the repository root (and SYSTEM_INCLUDES) as include directories; every tests/test_*.cpp becomes
# a test executable linked against it.
function(orvanta_add_library name)
  cmake_parse_arguments(L "" "" "DEPS;TEST_DEPS;SYSTEM_INCLUDES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${L_DEPS})
    if(L_SYSTEM_INCLUDES)
      target_include_directories(${name} SYSTEM PUBLIC ${L_SYSTEM_INCLUDES})
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${L_DEPS})
    if(L_SYSTEM_INCLUDES)
      target_include_directories(${name} SYSTEM INTERFACE ${L_SYSTEM_INCLUDES})
    endif()
  endif()
  orvanta_add_folder_tests(${name} LIBS ${name} ${L_TEST_DEPS})
endfunction()

# orvanta_add_folder_tests(<prefix> LIBS <targets...>)
# Every tests/test_<x>.cpp of the current folder becomes the test executable <prefix>_<x>.
function(orvanta_add_folder_tests prefix)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_*.cpp)
  foreach(t ${tests})
    get_filename_component(stem ${t} NAME_WE)
    string(REGEX REPLACE "^test_" "" stem ${stem})
    orvanta_add_test(${prefix}_${stem} SOURCES ${t} LIBS ${F_LIBS}
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  endforeach()
endfunction()

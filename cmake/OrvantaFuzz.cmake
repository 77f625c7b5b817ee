# libFuzzer harnesses with AddressSanitizer and UndefinedBehaviorSanitizer (ORVANTA_FUZZ=ON, clang only).
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "ORVANTA_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
endif()

set(ORVANTA_FUZZ_LINK_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
set(ORVANTA_FUZZ_CODE_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                            -fno-omit-frame-pointer)

# orvanta_fuzz_instrument(<targets...>): coverage and sanitizers for the code a harness reaches.
function(orvanta_fuzz_instrument)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE ${ORVANTA_FUZZ_CODE_FLAGS})
  endforeach()
endfunction()

# orvanta_add_fuzzer(<name> SOURCES <files...> LIBS <targets...>)
function(orvanta_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE ${ORVANTA_FUZZ_LINK_FLAGS})
  target_link_options(${name} PRIVATE ${ORVANTA_FUZZ_LINK_FLAGS})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
endfunction()

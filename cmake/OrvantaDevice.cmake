# orvanta_device_sources(<files...>)
# Kernel sources (.cu) compile as CUDA with the cuda backend and as C++ on the CPU backend.
function(orvanta_device_sources)
  if(ORVANTA_BACKEND STREQUAL "cuda")
    set_source_files_properties(${ARGN} PROPERTIES LANGUAGE CUDA)
  else()
    set_source_files_properties(${ARGN} PROPERTIES LANGUAGE CXX COMPILE_OPTIONS "-xc++")
  endif()
endfunction()

# orvanta_device_sources(<files...>)
# Kernel sources (.cu) compile as CUDA with the cuda backend (nvcc, CMAKE_CUDA_ARCHITECTURES from the
# top level) and as C++ on the CPU backend. There the compiler would take a .cu file for something
# else, so "-xc++" goes with the file's options, which come before "-c <file>" on the command line.
# Call it in the folder whose targets compile the files.
function(orvanta_device_sources)
  if(ORVANTA_BACKEND STREQUAL "cuda")
    set_source_files_properties(${ARGN} PROPERTIES LANGUAGE CUDA)
  else()
    set_source_files_properties(${ARGN} PROPERTIES LANGUAGE CXX COMPILE_OPTIONS "-xc++")
  endif()
endfunction()

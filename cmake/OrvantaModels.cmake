# orvanta_check_model_folder(<dir>)
# A model is the folder <dir> = models/<name> with modelparameters.h, modelfunctions.h and the model
# description <name>_priors; a missing one ends the configure, naming it.
function(orvanta_check_model_folder dir)
  get_filename_component(name ${dir} NAME)
  file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${dir})
  string(CONCAT expected "each model of ORVANTA_MODELS is a folder models/<name> with modelparameters.h, "
         "modelfunctions.h and the model description <name>_priors")
  if(NOT IS_DIRECTORY ${dir})
    message(FATAL_ERROR "Model \"${name}\": there is no folder ${shown}; ${expected}")
  endif()
  foreach(file modelparameters.h modelfunctions.h ${name}_priors)
    if(NOT EXISTS ${dir}/${file} OR IS_DIRECTORY ${dir}/${file})
      message(FATAL_ERROR "Model \"${name}\": the folder ${shown} has no ${file}; ${expected}")
    endif()
  endforeach()
endfunction()

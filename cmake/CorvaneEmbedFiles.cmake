# Generates OUTPUT, a C++ source holding the given text files in a table of {file name, text}
# declared by HEADER, so a library keeps readable files in the source tree and needs none at run time.
set(corvane_embed_script ${CMAKE_CURRENT_LIST_DIR}/../service/embed_files.cmake)
function(corvane_embed_files OUTPUT HEADER NAMESPACE TYPE FUNCTION)
  # A command line would split ";" lists into separate arguments, so the list travels joined by "|".
  list(JOIN ARGN "|" inputs)
  add_custom_command(
    OUTPUT ${OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${OUTPUT} -DINPUTS=${inputs} -DHEADER=${HEADER} -DNAMESPACE=${NAMESPACE}
            -DTYPE=${TYPE} -DFUNCTION=${FUNCTION} -P ${corvane_embed_script}
    DEPENDS ${ARGN} ${corvane_embed_script}
    COMMENT "Embedding ${HEADER}"
    VERBATIM)
endfunction()

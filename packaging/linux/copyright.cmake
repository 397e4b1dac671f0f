# A package's Debian copyright file (machine-readable format): Corvane's own paragraph, then one
# for each library compiled into the package's program, each written once in copyright/.
function(corvane_install_copyright package component)
  set(text "")
  foreach(part corvane ${ARGN})
    file(READ ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/copyright/${part}.txt piece)
    string(APPEND text "${piece}")
  endforeach()
  set(out ${CMAKE_BINARY_DIR}/packaging/${package}/copyright)
  file(WRITE ${out} "${text}")
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endfunction()

# Writes the page as it ships to OUTPUT_DIR: index.html and style.css as they are, and app.js with
# each @RECORD_<key>@ replaced by that mark of service/domain/data/record_format.tsv. The build
# embeds the result and the page tests serve it. Run as:
#   cmake -DOUTPUT_DIR=<dir> -P stage_page.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/RecordFormat.cmake)
set(page_dir ${CMAKE_CURRENT_LIST_DIR}/../desktop/ui)
if(NOT OUTPUT_DIR)
  message(FATAL_ERROR "usage: cmake -DOUTPUT_DIR=<dir> -P stage_page.cmake")
endif()

corvane_read_record_format()
file(READ ${page_dir}/app.js script)
# A misspelt mark would otherwise be written in as nothing.
string(REGEX MATCHALL "@RECORD_[a-z_]*@" placeholders "${script}")
foreach(placeholder IN LISTS placeholders)
  string(REGEX REPLACE "^@RECORD_(.*)@$" "\\1" key "${placeholder}")
  if(NOT key IN_LIST RECORD_KEYS)
    message(FATAL_ERROR "desktop/ui/app.js: record_format.tsv has no ${key}")
  endif()
endforeach()
string(CONFIGURE "${script}" staged @ONLY)

file(MAKE_DIRECTORY ${OUTPUT_DIR})
file(COPY_FILE ${page_dir}/index.html ${OUTPUT_DIR}/index.html)
file(COPY_FILE ${page_dir}/style.css ${OUTPUT_DIR}/style.css)
file(WRITE ${OUTPUT_DIR}/app.js "${staged}")

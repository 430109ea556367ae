# SPDX-License-Identifier: MIT
# Compresses IN to OUT as Debian wants it (gzip -9, no file name, no time stamp), so the same
# source gives the same bytes.   cmake -DIN=file -DOUT=file.gz -P gzip.cmake
execute_process(COMMAND gzip -9n INPUT_FILE ${IN} OUTPUT_FILE ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "gzip ${IN}: ${rc}")
endif()

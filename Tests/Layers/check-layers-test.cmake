# Runs the layer check on the fixture tree and compares what it reports with what it must: every
# upward include, in each form the compiler accepts, and nothing of the legal ones.
execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURE} -DLAYER_MAP=${FIXTURE}/layers.txt -P ${CHECK}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with upward includes: ${output}")
endif()
set(expected
  "low/Low.cpp (low): includes high/High.h of high"
  "shared/Base.h (low): includes shared/Top.h of high")
foreach(line IN LISTS expected)
  string(FIND "${output}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not reported: ${line}\nreport: ${output}")
  endif()
endforeach()
# The three forms in Low.cpp are three reports of the same header.
string(REGEX MATCHALL "low/Low.cpp \\(low\\): includes high/High.h of high" found "${output}")
list(LENGTH found count)
if(NOT count EQUAL 3)
  message(FATAL_ERROR "expected 3 reports for Low.cpp, got ${count}: ${output}")
endif()
foreach(legal "High.cpp" "High.h (" "Low.h (" "Top.h (")
  string(FIND "${output}" "${legal}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "a legal include was reported (${legal}): ${output}")
  endif()
endforeach()

# Runs the thread-local check on its fixture and compares what it reports with what it must: each
# declaration made without the macro, in each spelling, and nothing in comments, in the macro's
# use or in a name that merely contains the word.
execute_process(
  COMMAND ${CMAKE_COMMAND} -DROOTS=${FIXTURE} -DALLOWED=${ALLOWED} -P ${CHECK}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
string(REGEX REPLACE "[ \t\r\n]+" " " output "${output}")
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed thread-local declarations without the macro: ${output}")
endif()
# The report's lines lose their semicolons (a CMake list); the rest of each line is there.
foreach(line "thread_local std::string bare" "static thread_local int counted = 0" "__thread int gnuForm"
             "__declspec(thread) int microsoftForm")
  string(FIND "${output}" "Declarations.cpp: ${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not reported: ${line}\nreport: ${output}")
  endif()
endforeach()
foreach(legal "inComment" "inBlock" "alsoInBlock" "checked" "thread_local_count")
  string(FIND "${output}" "${legal}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "reported what is no bare declaration (${legal}): ${output}")
  endif()
endforeach()

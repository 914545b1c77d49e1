# CheckThreadLocal.cmake - fails the build when a source file declares thread-local state other than
# through VORLIX_THREAD_LOCAL (Source/Foundation/ThreadLocal.h), whose static_assert refuses a type
# with a destructor.
#
# Run in script mode by the target vorlix_thread_local_check (Source/CMakeLists.txt), before any
# layer is compiled:  cmake -DROOTS=<dir|dir|...> -DALLOWED=<the macro's header> [-DEXCLUDE=<regex>] -P ...
# Every .c, .cc, .cpp, .h, .hpp and .inc file under the roots is read with its comments taken out;
# a line that still holds thread_local, _Thread_local, __thread or __declspec(thread) is reported.

string(REPLACE "|" ";" roots "${ROOTS}")
set(violations "")
foreach(root IN LISTS roots)
  file(GLOB_RECURSE files LIST_DIRECTORIES false
    "${root}/*.c" "${root}/*.cc" "${root}/*.cpp" "${root}/*.h" "${root}/*.hpp" "${root}/*.inc")
  foreach(f IN LISTS files)
    get_filename_component(f "${f}" ABSOLUTE)
    if(f STREQUAL ALLOWED OR (DEFINED EXCLUDE AND NOT EXCLUDE STREQUAL "" AND f MATCHES "${EXCLUDE}"))
      continue()
    endif()
    file(STRINGS "${f}" candidates REGEX "thread_local|_Thread_local|__thread|declspec")
    if(NOT candidates)
      continue()
    endif()
    # The whole file, so that block comments spanning lines are taken out too.
    file(READ "${f}" text)
    string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " text "${text}")
    string(REGEX REPLACE "//[^\n]*" "" text "${text}")
    string(REGEX MATCHALL "[^\n]*(thread_local|_Thread_local|__thread|__declspec[ \t]*\\([ \t]*thread)[^\n]*"
           found "${text}")
    foreach(line IN LISTS found)
      if(line MATCHES "(^|[^A-Za-z0-9_])(thread_local|_Thread_local|__thread)([^A-Za-z0-9_]|$)"
         OR line MATCHES "__declspec[ \t]*\\([ \t]*thread")
        string(STRIP "${line}" line)
        list(APPEND violations "${f}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " report)
  message(FATAL_ERROR "Thread-local state declared without VORLIX_THREAD_LOCAL (Foundation/ThreadLocal.h), "
                      "which checks that it needs no destructor:\n  ${report}")
endif()

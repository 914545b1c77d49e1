// The thread-local check's fixture: never compiled, only read by check-thread-local-test.cmake.
#include "Foundation/ThreadLocal.h"

#include <string>

// thread_local std::string inComment; a mention in a comment is no declaration
/* thread_local std::string inBlock;
   thread_local int alsoInBlock; */
VORLIX_THREAD_LOCAL(const char*, checked) = nullptr;
thread_local std::string bare;
static thread_local int counted = 0;
__thread int gnuForm;
__declspec(thread) int microsoftForm;
int thread_local_count = 0; // a name that only contains the word

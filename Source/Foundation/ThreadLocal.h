// ThreadLocal.h - the one way this code declares thread-local state.
//
// Portable: no platform headers. A thread-local object is destroyed when its thread ends, in the
// thread-exit code of the toolchain's emulated thread-local storage; a destructor there ran once
// on memory another thread had reused, and the process then never ended. So thread-local state is
// trivially destructible: plain numbers, pointers and arrays of them. The macro makes the compiler
// check that, and cmake/CheckThreadLocal.cmake refuses any thread-local declaration made without it.
//
//   VORLIX_THREAD_LOCAL(const char*, reason) = nullptr;
//   VORLIX_THREAD_LOCAL(char, text)[32];
#pragma once

#include <type_traits>

#define VORLIX_THREAD_LOCAL(Type, name)                                                                      \
    static_assert(std::is_trivially_destructible<Type>::value,                                               \
                  "thread-local state must be trivially destructible: " #name);                              \
    thread_local Type name

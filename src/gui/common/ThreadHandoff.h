#pragma once
// Objects handed from a worker thread to the main thread through the toolkit's event queue. The
// queue's own lock orders the two threads, but the toolkit is not built for ThreadSanitizer, so
// that build cannot see it: the sender marks the object released, the receiver acquires it, and
// the sanitizer knows that what the sender wrote before is visible to the receiver. Nothing in
// any other build.

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define KEL_HANDOFF_RELEASE(object) __tsan_release(static_cast<void*>(object))
#define KEL_HANDOFF_ACQUIRE(object) __tsan_acquire(static_cast<void*>(object))
#else
#define KEL_HANDOFF_RELEASE(object) ((void)(object))
#define KEL_HANDOFF_ACQUIRE(object) ((void)(object))
#endif

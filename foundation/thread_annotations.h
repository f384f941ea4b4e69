#pragma once
// Clang's thread-safety attributes under names of our own. A clang build with
// -Wthread-safety checks them (.ci/run compiles every library that way);
// other compilers see nothing. `mutex` is a capability, `mutex_guard` a
// scoped one; members name the mutex that guards them with
// VANTREL_GUARDED_BY, and functions that expect the caller to hold a lock
// (the `_nolock` ones) say so with VANTREL_REQUIRES.

#if defined(__clang__)
#define VANTREL_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define VANTREL_THREAD_ATTRIBUTE(x)
#endif

#define VANTREL_CAPABILITY(name) VANTREL_THREAD_ATTRIBUTE(capability(name))
#define VANTREL_SCOPED_CAPABILITY VANTREL_THREAD_ATTRIBUTE(scoped_lockable)
#define VANTREL_GUARDED_BY(m) VANTREL_THREAD_ATTRIBUTE(guarded_by(m))
#define VANTREL_PT_GUARDED_BY(m) VANTREL_THREAD_ATTRIBUTE(pt_guarded_by(m))
#define VANTREL_REQUIRES(...) VANTREL_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define VANTREL_EXCLUDES(...) VANTREL_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define VANTREL_ACQUIRE(...) VANTREL_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define VANTREL_RELEASE(...) VANTREL_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define VANTREL_TRY_ACQUIRE(...) VANTREL_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define VANTREL_ASSERT_CAPABILITY(m) VANTREL_THREAD_ATTRIBUTE(assert_capability(m))
#define VANTREL_RETURN_CAPABILITY(m) VANTREL_THREAD_ATTRIBUTE(lock_returned(m))
// For the few functions whose locking the analysis cannot follow (a lock
// released for a wait and taken again, a lock handed between functions);
// each use says why.
#define VANTREL_NO_THREAD_SAFETY_ANALYSIS VANTREL_THREAD_ATTRIBUTE(no_thread_safety_analysis)

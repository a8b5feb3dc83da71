// Clang's thread-safety attributes, so that the compiler checks which lock
// guards what (-Wthread-safety): a member marked QEV_GUARDED_BY(m) read or
// written without `m` held, or a function marked QEV_REQUIRES(m) called without
// it, is a warning. Other compilers see nothing.
//
// The names are those of clang's documentation of the analysis with our
// prefix, which keeps them clear of the libraries' macros.
#pragma once

#if defined(__clang__)
#define QEV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QEV_THREAD_ANNOTATION(x)
#endif

// A type that is a lock ("mutex").
#define QEV_CAPABILITY(x) QEV_THREAD_ANNOTATION(capability(x))
// A type whose constructor takes a lock and whose destructor gives it back.
#define QEV_SCOPED_CAPABILITY QEV_THREAD_ANNOTATION(scoped_lockable)
// A member read and written only with the lock held.
#define QEV_GUARDED_BY(x) QEV_THREAD_ANNOTATION(guarded_by(x))
// A pointer member whose target is reached only with the lock held.
#define QEV_PT_GUARDED_BY(x) QEV_THREAD_ANNOTATION(pt_guarded_by(x))
// A function the caller must call with the locks held (and which keeps them).
#define QEV_REQUIRES(...) QEV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function the caller must call without the locks held.
#define QEV_EXCLUDES(...) QEV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function that takes the locks (the object's own when none is named).
#define QEV_ACQUIRE(...) QEV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// A function that gives the locks back.
#define QEV_RELEASE(...) QEV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function that takes the lock when it returns `x`.
#define QEV_TRY_ACQUIRE(...) QEV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// A function that returns (a reference to) the lock `x`.
#define QEV_RETURN_CAPABILITY(x) QEV_THREAD_ANNOTATION(lock_returned(x))
// A function the analysis does not look into; each use says why.
#define QEV_NO_THREAD_SAFETY_ANALYSIS QEV_THREAD_ANNOTATION(no_thread_safety_analysis)

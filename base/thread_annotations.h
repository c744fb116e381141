// Clang's thread-safety annotations (-Wthread-safety), empty elsewhere.
// They let the compiler check that shared state is touched only under its
// mutex.
#pragma once

#if defined(__clang__)
#define ID3SIFT_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ID3SIFT_THREAD_ANNOTATION(x)
#endif

#define GUARDED_BY(x) ID3SIFT_THREAD_ANNOTATION(guarded_by(x))
#define REQUIRES(...) ID3SIFT_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) ID3SIFT_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define CAPABILITY(x) ID3SIFT_THREAD_ANNOTATION(capability(x))
#define ACQUIRE(...) ID3SIFT_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ID3SIFT_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define SCOPED_CAPABILITY ID3SIFT_THREAD_ANNOTATION(scoped_lockable)
#define NO_THREAD_SAFETY_ANALYSIS ID3SIFT_THREAD_ANNOTATION(no_thread_safety_analysis)

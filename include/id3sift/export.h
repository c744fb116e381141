// ID3SIFT_EXPORT marks what the shared library exports.
//
// The library is built with -fvisibility=hidden and ID3SIFT_COMPILE_LIBRARY
// defined, so only what carries this mark leaves libid3sift.so (and a linker
// version script keeps the standard library's template instances that the
// library instantiates local). A
// program that uses the library, shared or static, needs no definition.
#ifndef ID3SIFT_EXPORT_H_
#define ID3SIFT_EXPORT_H_

#if !defined(ID3SIFT_EXPORT)
#if defined(ID3SIFT_COMPILE_LIBRARY) && (defined(__GNUC__) || defined(__clang__))
#define ID3SIFT_EXPORT __attribute__((visibility("default")))
#else
#define ID3SIFT_EXPORT
#endif
#endif

#endif  // ID3SIFT_EXPORT_H_

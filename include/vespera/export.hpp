// vespera: the marker of the library's public API.
//
// libvespera is built with hidden symbols, so that a shared library exports
// its public API and nothing of its machinery; VESPERA_EXPORT marks what the
// public headers declare.
// vespera needs C++20: an older language level gets this one error, and the
// rest of the header is skipped (its guard set) rather than failing at length.
#if __cplusplus < 202002L && (!defined(_MSVC_LANG) || _MSVC_LANG < 202002L)
#ifndef VESPERA_CXX20_REPORTED
#define VESPERA_CXX20_REPORTED
#error vespera needs C++20 (-std=c++20)
#endif
#define VESPERA_EXPORT_HPP
#endif
#ifndef VESPERA_EXPORT_HPP
#define VESPERA_EXPORT_HPP

#if defined(__GNUC__) || defined(__clang__)
#define VESPERA_EXPORT __attribute__((visibility("default")))
#else
#define VESPERA_EXPORT
#endif

#endif  // VESPERA_EXPORT_HPP

// vespera: the marker of the library's public API.
//
// libvespera is built with hidden symbols, so that a shared library exports
// its public API and nothing of its machinery; VESPERA_EXPORT marks what the
// public headers declare.
#ifndef VESPERA_EXPORT_HPP
#define VESPERA_EXPORT_HPP

#if defined(__GNUC__) || defined(__clang__)
#define VESPERA_EXPORT __attribute__((visibility("default")))
#else
#define VESPERA_EXPORT
#endif

#endif  // VESPERA_EXPORT_HPP

// The handle's layout, on which an MSVC program and the library must agree: the program
// allocates the handle (sizeof) and reads its public fields, the library constructs it. Both
// compilers put the table pointer first, then the fields in order. Included by the library and
// by the MSVC-built checks; it needs no standard header, which an MSVC program built without a C
// runtime does not have.
#pragma once

#include "Velk/Velk.h"

#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic push
// The class is polymorphic: the offsets are the ABI's, which is what is being checked.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(sizeof(CHusb_IO) == (sizeof(void*) == 8 ? 80 : 72), "handle size");
static_assert(__builtin_offsetof(CHusb_IO, deviceNumber) == sizeof(void*), "deviceNumber");
static_assert(__builtin_offsetof(CHusb_IO, echoBuf) == sizeof(void*) + 4, "echoBuf");
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic pop
#endif

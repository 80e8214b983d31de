// Export decoration of the library's public symbols.
#pragma once

#if defined(_WIN32)
#if defined(VELK_BUILDING)
#define VELK_API __declspec(dllexport)
#elif defined(VELK_STATIC)
#define VELK_API
#else
#define VELK_API __declspec(dllimport)
#endif
#else
#define VELK_API __attribute__((visibility("default")))
#endif

/* Export and calling-convention macros shared by the public headers. Plain C. */
#ifndef FFM_EXPORT_H
#define FFM_EXPORT_H

#if defined(_WIN32)
#  define FFM_CALL __cdecl
#  if defined(FFM_BUILDING_LIBRARY)
#    define FFM_EXPORTED __declspec(dllexport)
#  else
#    define FFM_EXPORTED __declspec(dllimport)
#  endif
#else
#  define FFM_CALL
#  define FFM_EXPORTED __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#  define FFM_API extern "C" FFM_EXPORTED
#else
#  define FFM_API extern FFM_EXPORTED
#endif

#endif

/* A compile-time check that works in C11 and C++: the layout headers of the
 * public records use it, so that the same checks run in both languages and in
 * the 32-bit build of the tests. */
#ifndef FFM_STATIC_ASSERT_H
#define FFM_STATIC_ASSERT_H

#ifdef __cplusplus
#  define FFM_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#  define FFM_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

#endif

// Inlining hints for the hot paths of the listing. GCC and Clang honour them; elsewhere they
// are left out, which changes the speed, not the listing.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define VORN_ALWAYS_INLINE [[gnu::always_inline]]
#define VORN_NOINLINE [[gnu::noinline]]
#define VORN_COLD [[gnu::cold]]
#else
#define VORN_ALWAYS_INLINE
#define VORN_NOINLINE
#define VORN_COLD
#endif

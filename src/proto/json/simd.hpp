// Whether the JSON reader takes its vector paths: SSE2, on x86-64. Other
// machines (AArch64) run the scalar paths beside them, and so does an x86-64
// build with QEV_JSON_SCALAR defined, which the test build compiles a second
// time with the proto tests that read JSON (tests/CMakeLists.txt), so that
// what AArch64 runs is tested natively too, not only on the tails of texts.
// Every unit of one program must agree on it: the reader's steps are inline.
#pragma once

#if defined(__SSE2__) && !defined(QEV_JSON_SCALAR)
#define QEV_JSON_SSE2 1
#include <emmintrin.h>
#else
#define QEV_JSON_SSE2 0
#endif

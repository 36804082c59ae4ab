// The DOS C library's basic types, from the compiler's own definitions.
#pragma once

typedef __SIZE_TYPE__ size_t;
typedef __PTRDIFF_TYPE__ ptrdiff_t;
#ifndef __cplusplus
typedef __WCHAR_TYPE__ wchar_t;
#define NULL ((void *)0)
#else
#define NULL nullptr
#endif
#define offsetof(type, member) __builtin_offsetof(type, member)

#pragma once

// BRENVALE_TEST_ADDRESS_SANITIZER is 1 in a build with AddressSanitizer, which GCC tells by
// __SANITIZE_ADDRESS__ and clang by __has_feature; the host under test is built the same way.
#if defined(__SANITIZE_ADDRESS__)
#define BRENVALE_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRENVALE_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef BRENVALE_TEST_ADDRESS_SANITIZER
#define BRENVALE_TEST_ADDRESS_SANITIZER 0
#endif

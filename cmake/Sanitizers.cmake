# Sanitizer builds: ASan+UBSan for memory faults, TSan for data races (not both at once).
# UBSan findings are fatal, so that a test run cannot pass over them.
if(KW_SANITIZE AND KW_TSAN)
  message(FATAL_ERROR "KW_SANITIZE and KW_TSAN cannot be combined")
endif()
if(KW_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
if(KW_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# GCC's flow analysis is thrown off by sanitizer instrumentation and reports uninitialised reads
# in the standard library (std::regex, std::function) that the plain build does not see.
if((KW_SANITIZE OR KW_TSAN) AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-maybe-uninitialized)
endif()
# Fuzzing builds: every library instrumented for coverage and checked by ASan and UBSan; the
# harnesses add libFuzzer's driver (fuzz/CMakeLists.txt).
if(KW_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KW_FUZZ needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

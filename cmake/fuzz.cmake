# Settings for the `fuzz` preset: every target of the tree is compiled for libFuzzer coverage
# (the sanitizers come from OSTINEL_SANITIZE), and the targets under fuzz/ link its driver.

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "OSTINEL_FUZZ needs clang (libFuzzer); the fuzz preset selects clang++-16")
endif()

add_compile_options(-fsanitize=fuzzer-no-link)

# clang 16 announces its concepts support as 201907L, while libstdc++ 12 only declares
# std::expected when it sees 202002L; clang 16 compiles that header correctly, so it is told the
# level the header asks for. Debian's fmt is built against libstdc++, which rules out libc++.
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
    add_compile_options(-U__cpp_concepts -D__cpp_concepts=202002L)
endif()

# Bounds checks in the standard containers turn a quiet out-of-range read into a report.
add_compile_definitions(_GLIBCXX_ASSERTIONS)

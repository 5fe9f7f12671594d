// The translation unit that carries the tests' precompiled headers (tests/CMakeLists.txt); it
// has no code of its own.

# A timing executable, run by hand; not a test.
add_executable(bench_translation bench_translation.cpp)
target_compile_options(bench_translation PRIVATE ${BREVANTO_WARNINGS})
target_link_libraries(bench_translation PRIVATE brevanto_pipeline brevanto_platform_translation brevanto_qt)
target_precompile_headers(bench_translation REUSE_FROM brevanto_pch)

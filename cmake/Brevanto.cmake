# Shared build settings for every Brevanto target.
set(BREVANTO_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
option(BREVANTO_WERROR "Treat compiler warnings as errors" OFF)
if(BREVANTO_WERROR)
  list(APPEND BREVANTO_WARNINGS -Werror)
endif()

# AddressSanitizer and UndefinedBehaviorSanitizer over every target. Any report ends the process that made it
# with a failure, so a test that meets one fails; leaks outside our code are suppressed in tests/sanitizer/.
option(BREVANTO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(BREVANTO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# brevanto_library(NAME [QT_CORE_ONLY | QT_LOGIC] [NO_PCH] SOURCES ... DEPS ... PRIVATE_DEPS ...): the static
# library of one source folder. QT_CORE_ONLY libraries see Qt Core alone, QT_LOGIC libraries Qt Core, Network and
# D-Bus (each flavour with its own precompiled header): neither finds a Qt Gui or Widgets header, so no GUI class can
# creep into them. The others see the whole shared Qt set. NO_PCH is for libraries whose packages change the
# compile flags the shared precompiled header was built with.
function(brevanto_library name)
  cmake_parse_arguments(ARG "QT_CORE_ONLY;QT_LOGIC;NO_PCH" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${BREVANTO_WARNINGS})
  if(ARG_QT_CORE_ONLY)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} brevanto_qt_core PRIVATE ${ARG_PRIVATE_DEPS})
    target_precompile_headers(${name} REUSE_FROM brevanto_pch_core)
  elseif(ARG_QT_LOGIC)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} brevanto_qt_logic PRIVATE ${ARG_PRIVATE_DEPS})
    if(ARG_NO_PCH)
      set_target_properties(${name} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
    else()
      target_precompile_headers(${name} REUSE_FROM brevanto_pch_logic)
    endif()
  else()
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} brevanto_qt PRIVATE ${ARG_PRIVATE_DEPS})
    if(ARG_NO_PCH)
      set_target_properties(${name} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
    else()
      target_precompile_headers(${name} REUSE_FROM brevanto_pch)
    endif()
  endif()
endfunction()

# brevanto_test(NAME SOURCES ... DEPS ... [LABELS ...] [ENV ...]): one Qt Test executable, run by CTest.
function(brevanto_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${BREVANTO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} brevanto_testsupport brevanto_qt Qt6::Test)
  target_precompile_headers(${name} REUSE_FROM brevanto_pch)
  add_test(NAME ${name} COMMAND ${name})
  set(labels unit)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  set(timeout 120)
  if(ARG_TIMEOUT)
    set(timeout ${ARG_TIMEOUT})
  endif()
  set(env "QT_QPA_PLATFORM=offscreen")
  if("integration" IN_LIST labels)
    set(env "")
  endif()
  if(BREVANTO_SANITIZE)
    list(APPEND env "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0"
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizer/lsan.supp:print_suppressions=0"
      "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${timeout}
    ENVIRONMENT "${env};${ARG_ENV};BREVANTO_SOURCE_DIR=${PROJECT_SOURCE_DIR};BREVANTO_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if("integration" IN_LIST labels)
    # Integration tests share one screen, one focus and one accessibility bus: one at a time.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK desktop)
  endif()
endfunction()

# brevanto_benchmark(NAME SOURCES ... DEPS ...): a timing executable, run by hand (the desktop ones inside
# tests/integration/session.sh); never registered with CTest. It sees the shared test support and the field
# applications of the integration tests.
function(brevanto_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${BREVANTO_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/integration)
  target_compile_definitions(${name} PRIVATE BREVANTO_FIELD_APPS="${PROJECT_SOURCE_DIR}/tests/integration/")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} brevanto_testsupport brevanto_qt Qt6::Test)
  target_precompile_headers(${name} REUSE_FROM brevanto_pch)
endfunction()

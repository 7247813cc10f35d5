# The script engine: Debian's amalgamated Duktape source compiled as C++ into
# a static library, with a configuration generated here from the packaged
# one. The changes turn on the interrupt counter and the execution timeout
# check (so that a running script can be stopped) and C++ exceptions (so that
# engine errors unwind the C++ frames of native functions). The packaged
# files are copied into the build folder, never into the source tree, so that
# the quoted includes find the generated configuration.
set(KYV_DUKTAPE_SOURCE_DIR /usr/share/duktape)
if(NOT EXISTS ${KYV_DUKTAPE_SOURCE_DIR}/duktape.c)
  message(FATAL_ERROR "Duktape sources not found: install duktape-dev (scripts/install-deps.sh)")
endif()
set(KYV_DUKTAPE_DIR ${CMAKE_BINARY_DIR}/duktape)
file(READ ${KYV_DUKTAPE_SOURCE_DIR}/duk_config.h KYV_DUK_CONFIG)
foreach(option DUK_USE_INTERRUPT_COUNTER DUK_USE_CPP_EXCEPTIONS)
  string(REPLACE "#undef ${option}\n" "#define ${option}\n" KYV_DUK_CONFIG "${KYV_DUK_CONFIG}")
endforeach()
string(REPLACE "#undef DUK_USE_EXEC_TIMEOUT_CHECK\n"
  "extern duk_bool_t kyv_duktape_exec_timeout_check(void* udata);\n#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) kyv_duktape_exec_timeout_check(udata)\n"
  KYV_DUK_CONFIG "${KYV_DUK_CONFIG}")
file(CONFIGURE OUTPUT ${KYV_DUKTAPE_DIR}/duk_config.h CONTENT "${KYV_DUK_CONFIG}" @ONLY)
configure_file(${KYV_DUKTAPE_SOURCE_DIR}/duktape.h ${KYV_DUKTAPE_DIR}/duktape.h COPYONLY)
configure_file(${KYV_DUKTAPE_SOURCE_DIR}/duktape.c ${KYV_DUKTAPE_DIR}/duktape.cpp COPYONLY)
add_library(kyv_duktape STATIC ${KYV_DUKTAPE_DIR}/duktape.cpp)
target_include_directories(kyv_duktape BEFORE PUBLIC ${KYV_DUKTAPE_DIR})
target_compile_options(kyv_duktape PRIVATE -w)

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
# The engine's source gets two changes so that a script stops soon after its
# time runs out: the bytecode executor checks every 4096 instructions
# instead of every 262144 (JSEngine.cpp counts its work budget in the old
# unit), and the regular-expression matcher asks the same check as it steps,
# because a backtracking pattern runs long without executing bytecode.
file(READ ${KYV_DUKTAPE_SOURCE_DIR}/duktape.c KYV_DUK_SOURCE)
set(KYV_DUK_PATCHES
  "#define DUK_HTHREAD_INTCTR_DEFAULT (256L * 1024L)"
  "#define DUK_HTHREAD_INTCTR_DEFAULT (4096L)"
  "if (re_ctx->steps_count >= re_ctx->steps_limit) {"
  "if (re_ctx->steps_count >= re_ctx->steps_limit || ((re_ctx->steps_count & 0xFFFFu) == 0xFFFFu && DUK_USE_EXEC_TIMEOUT_CHECK(re_ctx->thr->heap->heap_udata))) {")
list(LENGTH KYV_DUK_PATCHES KYV_DUK_PATCH_COUNT)
math(EXPR KYV_DUK_PATCH_LAST "${KYV_DUK_PATCH_COUNT} - 1")
foreach(i RANGE 0 ${KYV_DUK_PATCH_LAST} 2)
  math(EXPR j "${i} + 1")
  list(GET KYV_DUK_PATCHES ${i} KYV_DUK_FROM)
  list(GET KYV_DUK_PATCHES ${j} KYV_DUK_TO)
  string(FIND "${KYV_DUK_SOURCE}" "${KYV_DUK_FROM}" KYV_DUK_AT)
  if(KYV_DUK_AT EQUAL -1)
    message(FATAL_ERROR "Duktape source differs from the expected version: '${KYV_DUK_FROM}' not found")
  endif()
  string(REPLACE "${KYV_DUK_FROM}" "${KYV_DUK_TO}" KYV_DUK_SOURCE "${KYV_DUK_SOURCE}")
endforeach()
file(WRITE ${KYV_DUKTAPE_DIR}/duktape.cpp.new "${KYV_DUK_SOURCE}")
configure_file(${KYV_DUKTAPE_DIR}/duktape.cpp.new ${KYV_DUKTAPE_DIR}/duktape.cpp COPYONLY)
add_library(kyv_duktape STATIC ${KYV_DUKTAPE_DIR}/duktape.cpp)
target_include_directories(kyv_duktape BEFORE PUBLIC ${KYV_DUKTAPE_DIR})
target_compile_options(kyv_duktape PRIVATE -w)

# The ligature tables of Common/Ligatures.cpp, generated at build time from the
# Unicode data of ICU (libicu-dev) by a small tool over ICU's API, and linked
# into kyv_common.
find_package(ICU REQUIRED COMPONENTS uc)

add_executable(kyv_ligaturegen tools/ligaturegen/LigatureTableGenerator.cpp)
target_compile_options(kyv_ligaturegen PRIVATE ${KYV_WARNINGS})
target_link_libraries(kyv_ligaturegen PRIVATE ICU::uc)

set(KYV_LIGATURE_CPP ${CMAKE_BINARY_DIR}/generated/LigatureTables.cpp)
add_custom_command(
  OUTPUT ${KYV_LIGATURE_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND kyv_ligaturegen ${KYV_LIGATURE_CPP}
  DEPENDS kyv_ligaturegen
  COMMENT "Generating the ligature tables from ICU's Unicode data"
  VERBATIM)
target_sources(kyv_common PRIVATE ${KYV_LIGATURE_CPP})

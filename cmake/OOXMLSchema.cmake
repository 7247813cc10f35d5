# The Office schema binding (OOXML/schema): generated at build time by
# tools/ooxmlgen from the committed schema data, one header and source per
# namespace prefix plus the shared tables, into the build tree.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(KYV_OOXMLGEN ${CMAKE_SOURCE_DIR}/tools/ooxmlgen/ooxmlgen.py)
set(KYV_OOXMLGEN_DATA ${CMAKE_SOURCE_DIR}/tools/ooxmlgen/data)
set(KYV_OOXMLGEN_OUT ${CMAKE_BINARY_DIR}/generated/ooxml)
# The list of outputs follows the generator and the class list.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KYV_OOXMLGEN}
  ${KYV_OOXMLGEN_DATA}/ooxml-classes.tsv)
execute_process(
  COMMAND ${Python3_EXECUTABLE} ${KYV_OOXMLGEN} --list ${KYV_OOXMLGEN_DATA} ${KYV_OOXMLGEN_OUT}
  OUTPUT_VARIABLE KYV_OOXML_GENERATED OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE KYV_OOXMLGEN_LIST_RESULT)
if(NOT KYV_OOXMLGEN_LIST_RESULT EQUAL 0)
  message(FATAL_ERROR "tools/ooxmlgen could not list its outputs")
endif()
file(GLOB KYV_OOXMLGEN_INPUTS CONFIGURE_DEPENDS ${KYV_OOXMLGEN_DATA}/*.tsv ${KYV_OOXMLGEN_DATA}/class-tables/*.tsv
  ${KYV_OOXMLGEN_DATA}/sdk-schemas/*.json)

add_custom_command(
  OUTPUT ${KYV_OOXML_GENERATED}
  COMMAND ${Python3_EXECUTABLE} ${KYV_OOXMLGEN} ${KYV_OOXMLGEN_DATA} ${KYV_OOXMLGEN_OUT}
  DEPENDS ${KYV_OOXMLGEN} ${KYV_OOXMLGEN_INPUTS}
  COMMENT "Generating the Office schema classes and tables"
  VERBATIM)

# The token table serves the Office layer too (its token lookups), so it
# goes into kyv_ooxml; the rest forms the schema library.
set(KYV_OOXML_TOKENS ${KYV_OOXMLGEN_OUT}/OOXML/schema/SchemaTokens.cpp)
set(KYV_OOXML_SCHEMA_GENERATED ${KYV_OOXML_GENERATED})
list(REMOVE_ITEM KYV_OOXML_SCHEMA_GENERATED ${KYV_OOXML_TOKENS})
target_sources(kyv_ooxml PRIVATE ${KYV_OOXML_TOKENS})
target_include_directories(kyv_ooxml PUBLIC ${KYV_OOXMLGEN_OUT})

file(GLOB KYV_OOXML_SCHEMA_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/OOXML/schema/*.cpp)
add_library(kyv_ooxml_schema STATIC ${KYV_OOXML_SCHEMA_SOURCES} ${KYV_OOXML_SCHEMA_GENERATED})
target_include_directories(kyv_ooxml_schema PUBLIC ${CMAKE_SOURCE_DIR} ${KYV_OOXMLGEN_OUT})
target_compile_options(kyv_ooxml_schema PRIVATE ${KYV_WARNINGS} ${KYV_CODE_ORDER_FLAGS})
target_link_libraries(kyv_ooxml_schema PUBLIC kyv_xml kyv_ooxml)

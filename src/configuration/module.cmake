# The embedded page: the built web interface turned into constants at build time. Without a built page
# (web/dist) the small fixture page is embedded, so the build never depends on the page's tool chain.
set(TRESSIVAL_WEB_DIST "${PROJECT_SOURCE_DIR}/web/dist" CACHE PATH "Folder of the built page that is embedded")
if(EXISTS "${TRESSIVAL_WEB_DIST}/index.html")
  set(tressival_assets_input "${TRESSIVAL_WEB_DIST}")
else()
  set(tressival_assets_input "${PROJECT_SOURCE_DIR}/tests/e2e/fixture-page")
endif()
message(STATUS "Embedded page: ${tressival_assets_input}")

file(GLOB_RECURSE tressival_assets_files CONFIGURE_DEPENDS "${tressival_assets_input}/*")
# A list that changes when files come or go, so that a removed file also regenerates the table.
set(tressival_assets_list "${CMAKE_BINARY_DIR}/generated/embedded_assets.list")
string(REPLACE ";" "\n" tressival_assets_lines "${tressival_assets_input}\n${tressival_assets_files}")
if(EXISTS "${tressival_assets_list}")
  file(READ "${tressival_assets_list}" tressival_assets_old)
else()
  set(tressival_assets_old "")
endif()
if(NOT tressival_assets_old STREQUAL tressival_assets_lines)
  file(WRITE "${tressival_assets_list}" "${tressival_assets_lines}")
endif()

set(tressival_assets_cpp "${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp")
add_custom_command(
  OUTPUT "${tressival_assets_cpp}"
  COMMAND tressival-gen-assets --input "${tressival_assets_input}" --output "${tressival_assets_cpp}"
  DEPENDS tressival-gen-assets ${tressival_assets_files} "${tressival_assets_list}"
  COMMENT "Embedding the page from ${tressival_assets_input}"
  VERBATIM)
target_sources(tressival_core PRIVATE "${tressival_assets_cpp}")
# The bodies are long string literals by design.
set_source_files_properties("${tressival_assets_cpp}" PROPERTIES COMPILE_OPTIONS "-Wno-overlength-strings")

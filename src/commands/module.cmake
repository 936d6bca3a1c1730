# The listing-agent table is built into the program. Its real rows are personal data and stay out of the
# repository: point TRESSIVAL_LISTING_AGENTS_CSV at the real file when building a release.
set(TRESSIVAL_LISTING_AGENTS_CSV "${PROJECT_SOURCE_DIR}/data/listing-agents.sample.csv"
    CACHE FILEPATH "CSV file of listing agents built into the program")
if(NOT EXISTS "${TRESSIVAL_LISTING_AGENTS_CSV}")
  message(FATAL_ERROR "TRESSIVAL_LISTING_AGENTS_CSV names no file: ${TRESSIVAL_LISTING_AGENTS_CSV}")
endif()
# The path goes into an assembler string as it stands.
if(TRESSIVAL_LISTING_AGENTS_CSV MATCHES "[\"\\\\\n]")
  message(FATAL_ERROR "TRESSIVAL_LISTING_AGENTS_CSV must not contain quotes, backslashes or line breaks")
endif()
set(TRESSIVAL_AGENT_TABLE_PATH "${TRESSIVAL_LISTING_AGENTS_CSV}")
set(agent_table_source ${CMAKE_CURRENT_BINARY_DIR}/generated/agent_table.cpp)
configure_file(${CMAKE_CURRENT_LIST_DIR}/agent_table.cpp.in ${agent_table_source} @ONLY)
target_sources(tressival_core PRIVATE ${agent_table_source})
# The object is rebuilt when the table changes, not only when its name does.
set_source_files_properties(${agent_table_source} PROPERTIES OBJECT_DEPENDS "${TRESSIVAL_LISTING_AGENTS_CSV}"
                                                             SKIP_PRECOMPILE_HEADERS ON)

# libcsv has no pkg-config file in Debian.
find_path(LIBCSV_INCLUDE_DIR csv.h REQUIRED)
find_library(LIBCSV_LIBRARY NAMES csv REQUIRED)
target_include_directories(tressival_core PRIVATE ${LIBCSV_INCLUDE_DIR})
target_link_libraries(tressival_core PUBLIC ${LIBCSV_LIBRARY})

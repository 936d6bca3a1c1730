# The companion extension's ids (comma-separated). Release builds set them so that the session secret and
# the session go to that extension only; left empty, any chrome-extension:// origin is accepted.
set(TRESSIVAL_EXTENSION_IDS "" CACHE STRING "Allowed companion extension ids, comma-separated")
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/extension_ids.cpp PROPERTIES
  COMPILE_DEFINITIONS "TRESSIVAL_BUILT_IN_EXTENSION_IDS=\"${TRESSIVAL_EXTENSION_IDS}\"")

# The on-device engine links the pinned llama.cpp.
include(${PROJECT_SOURCE_DIR}/cmake/llama.cmake)
target_link_libraries(tressival_core PRIVATE llama ggml::ggml)

# The pinned llama.cpp: built once per machine by scripts/fetch-llama.sh into a cache outside the source
# tree, then found here as the imported targets `llama` and `ggml::ggml`. Always a Release build: a Debug
# llama.cpp is several times slower and no quicker to compile.
include_guard(GLOBAL)

set(TRESSIVAL_LLAMA_PREFIX "" CACHE PATH "An installed llama.cpp to use instead of the cached build")

if(TRESSIVAL_LLAMA_PREFIX)
  set(llama_prefix ${TRESSIVAL_LLAMA_PREFIX})
else()
  message(STATUS "llama.cpp: preparing the cached build (the first time takes minutes)")
  execute_process(
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/fetch-llama.sh
    OUTPUT_VARIABLE llama_out
    RESULT_VARIABLE llama_rc
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT llama_rc EQUAL 0)
    message(FATAL_ERROR "llama.cpp: scripts/fetch-llama.sh failed (${llama_rc})")
  endif()
  string(REGEX REPLACE ".*\n" "" llama_prefix "${llama_out}")
endif()
message(STATUS "llama.cpp: ${llama_prefix}")

find_package(llama CONFIG REQUIRED PATHS ${llama_prefix} NO_DEFAULT_PATH)
find_package(ggml CONFIG REQUIRED PATHS ${llama_prefix} NO_DEFAULT_PATH)
# Found once, used by the core library, the tools, the tests and the benchmark in other folders.
get_directory_property(llama_imported IMPORTED_TARGETS)
foreach(t ${llama_imported})
  set_target_properties(${t} PROPERTIES IMPORTED_GLOBAL TRUE)
endforeach()

set(TRESSIVAL_LLAMA_ROOT ${llama_prefix} CACHE INTERNAL "")
# The vocabulary-only GGUF that the test models copy their tokenizer from.
set(TRESSIVAL_LLAMA_VOCAB ${llama_prefix}/share/llama-vocab/ggml-vocab-qwen2.gguf CACHE INTERNAL "")

# morvo_embed_assets(<target> <folder>): compresses every file under <folder> into a generated
# source holding the asset table (platform/shell/asset_table.h) and adds it to <target>.
# The folder is globbed again at build time, so a front end built after configuring is picked up.
if(NOT TARGET morvo_embed_assets)
  pkg_check_modules(MORVO_BROTLI_ENC REQUIRED IMPORTED_TARGET GLOBAL libbrotlienc)
  add_executable(morvo_embed_assets ${CMAKE_CURRENT_LIST_DIR}/embed_assets.cpp)
  target_link_libraries(morvo_embed_assets PRIVATE PkgConfig::MORVO_BROTLI_ENC morvo_warnings)
endif()

function(morvo_embed_assets target folder)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${folder}/*)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_assets.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND morvo_embed_assets ${folder} ${out}
    DEPENDS morvo_embed_assets ${files}
    COMMENT "Embedding the files of ${folder}"
    VERBATIM)
  # A table of compressed bytes: compiled on its own, never joined to a unity unit.
  set_source_files_properties(${out} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_sources(${target} PRIVATE ${out})
endfunction()

# The desktop executable: morvo_app on the Qt WebEngine shell with the front end embedded.
# The embedded files come from web/dist (the front end's build); before it exists, from the
# small test page of the end-to-end tests.
include(${PROJECT_SOURCE_DIR}/tools/embed_assets.cmake)
set(MORVO_WEB_DIST "${PROJECT_SOURCE_DIR}/web/dist" CACHE PATH "The built front end to embed")
# Globbed so that a front end built after configuring makes the build configure again.
file(GLOB morvo_dist_probe CONFIGURE_DEPENDS "${MORVO_WEB_DIST}/*")
if(EXISTS "${MORVO_WEB_DIST}/index.html")
  set(morvo_embedded_dir "${MORVO_WEB_DIST}")
else()
  message(STATUS "No front end at ${MORVO_WEB_DIST}: embedding the test page")
  set(morvo_embedded_dir "${PROJECT_SOURCE_DIR}/tests/e2e/fixtures/page")
endif()

add_executable(morvo ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
morvo_embed_assets(morvo "${morvo_embedded_dir}")
# run() in morvo_app builds the shell of the Qt backend.
target_link_libraries(morvo PRIVATE morvo_app morvo_platform_shell_qt morvo_warnings)
target_link_options(morvo PRIVATE -Wl,--exclude-libs,ALL)

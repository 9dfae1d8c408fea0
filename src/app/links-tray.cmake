# Tray, push-to-talk, running game: the platform parts morvo_app builds on.
target_link_libraries(morvo_app PUBLIC morvo_platform_tray morvo_platform_processes morvo_ptt)
# Samples on a shape's edge must land on the same side in every build of the tray picture.
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/tray_icon.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)

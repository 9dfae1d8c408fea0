# Screen sharing (video) and the X11 backend of its screens and windows.
target_link_libraries(morvo_app PUBLIC morvo_screen_capture morvo_platform_screen_linux)

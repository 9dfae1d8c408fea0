# The desktop shell's interface and configuration (Qt-free); the executable adds the Qt backend.
target_link_libraries(morvo_app PUBLIC morvo_platform_shell)

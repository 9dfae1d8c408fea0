# The room client the program joins calls with (the LiveKit protocol client).
target_link_libraries(morvo_app PUBLIC morvo_platform_room_livekit)

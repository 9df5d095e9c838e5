# Live video, frame grabbing, movie recording and the serial foot switch.
pkg_check_modules(TORVELLE_GST REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-app-1.0 gstreamer-video-1.0)
pkg_check_modules(TORVELLE_AV REQUIRED IMPORTED_TARGET libavcodec libavformat libavutil libswscale)
target_sources(torvelle_acquisition PRIVATE
    capture/CaptureRules.cpp
    capture/FootSwitch.cpp
    capture/GstVideoCapture.cpp
    capture/MpegRecorder.cpp
    capture/SyntheticScanner.cpp
    capture/VideoCapture.cpp
)
target_link_libraries(torvelle_acquisition
    PUBLIC Qt6::Gui Qt6::SerialPort
    PRIVATE PkgConfig::TORVELLE_GST PkgConfig::TORVELLE_AV)
# The colour conversion of every recorded frame is written for the vectoriser; -O2 leaves it
# scalar.
set_source_files_properties(capture/MpegRecorder.cpp PROPERTIES COMPILE_OPTIONS "-O3")

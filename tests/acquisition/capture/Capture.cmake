# Live video, grabbing, recording and the foot switch; the UI tests need a screen,
# which QT_QPA_PLATFORM=offscreen provides.
pkg_check_modules(TORVELLE_GST_TEST REQUIRED IMPORTED_TARGET gstreamer-1.0)
add_executable(capture_tests
    capture/CaptureRulesTest.cpp
    capture/FootSwitchTest.cpp
    capture/SyntheticScannerTest.cpp
    capture/VideoCaptureTest.cpp
    capture/FakeCaptureDevice.cpp
    capture/CaptureControllerTest.cpp
    capture/HandOverTest.cpp
)
target_include_directories(capture_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(capture_tests PRIVATE torvelle_acquisition_ui torvelle_testsupport
    PkgConfig::TORVELLE_GST_TEST Qt6::Test Qt6::Widgets torvelle_testmain)
gtest_discover_tests(capture_tests PROPERTIES LABELS acquisition
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen" DISCOVERY_TIMEOUT 30)

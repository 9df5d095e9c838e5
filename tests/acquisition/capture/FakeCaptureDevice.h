// A capture card for a machine that has none: a device provider the device monitor sees, whose
// device delivers videotestsrc frames, and which the test plugs in and pulls out.
#pragma once

#include <QString>

namespace torvelle::test {

// Registers the provider once; call before the capture component is created.
void RegisterFakeCaptureDevices();
// Plugs in a device of that name offering 640 x 480 raw video (or JPEG pictures); returns an id
// for PullFakeCaptureDevice. A device that does not open is listed but its preview cannot start.
// A serial number, when given, tells it from other devices of the same name.
void* PlugFakeCaptureDevice(const QString& name, bool jpeg = false, bool opens = true,
                            const QString& serial = {});
void PullFakeCaptureDevice(void* device);

} // namespace torvelle::test

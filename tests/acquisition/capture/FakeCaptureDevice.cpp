/*
 * Adds made-up cameras to GStreamer's own device model, so code that watches for devices meets
 * them as it would real ones. Registration has to come first, because plugging and pulling look
 * the provider up by its factory name. Plugging stores the caps, and for some devices a mark, on
 * the device; FakeCameraCreateElement reads both back when a source is requested and picks the
 * element from them.
 */
#include "FakeCaptureDevice.h"

#include <gst/gst.h>

namespace {

// The parent must stay the first member, since GObject casts between the types by reinterpreting
// the same pointer.
struct FakeCamera {
    GstDevice parent;
};
struct FakeCameraClass {
    GstDeviceClass parent_class;
};
struct FakeProvider {
    GstDeviceProvider parent;
};
struct FakeProviderClass {
    GstDeviceProviderClass parent_class;
};

// The macros generate the get_type functions and expect the matching _init and _class_init
// functions below under exactly these names.
G_DEFINE_TYPE(FakeCamera, fake_camera, GST_TYPE_DEVICE)
G_DEFINE_TYPE(FakeProvider, fake_provider, GST_TYPE_DEVICE_PROVIDER)

// A camera offering JPEG pictures sends them encoded, as such cameras do.
GstElement* FakeCameraCreateElement(GstDevice* device, const gchar* name) {
    GstCaps* caps = gst_device_get_caps(device);
    const bool jpeg = caps && gst_structure_has_name(gst_caps_get_structure(caps, 0), "image/jpeg");
    if (caps)
        gst_caps_unref(caps);
    GstElement* source = nullptr;
    // The mark is tested before the format, so an unopenable JPEG camera fails to start as well.
    if (g_object_get_data(G_OBJECT(device), "torvelle-unopenable")) {
        // Like a card whose device node is gone or taken: the source cannot start.
        source = gst_element_factory_make("filesrc", name);
        g_object_set(source, "location", "/nonexistent/torvelle-capture-card", nullptr);
    } else if (jpeg) {
        // TRUE gives the bin a ghost pad for the encoder's unlinked output, so callers can link it
        // like a single element.
        source =
            gst_parse_bin_from_description("videotestsrc is-live=true ! jpegenc", TRUE, nullptr);
        if (source)
            gst_object_set_name(GST_OBJECT(source), name);
    } else {
        source = gst_element_factory_make("videotestsrc", name);
        g_object_set(source, "is-live", TRUE, nullptr);
    }
    return source;
}

void fake_camera_class_init(FakeCameraClass* klass) {
    GST_DEVICE_CLASS(klass)->create_element = FakeCameraCreateElement;
}
void fake_camera_init(FakeCamera*) {}

// There is no hardware to scan; success is reported so that the provider counts as started, and
// devices appear only through PlugFakeCaptureDevice.
gboolean FakeProviderStart(GstDeviceProvider*) {
    return TRUE;
}
void FakeProviderStop(GstDeviceProvider*) {}

void fake_provider_class_init(FakeProviderClass* klass) {
    GstDeviceProviderClass* provider = GST_DEVICE_PROVIDER_CLASS(klass);
    provider->start = FakeProviderStart;
    provider->stop = FakeProviderStop;
    gst_device_provider_class_set_static_metadata(provider, "Fake capture cards", "Source/Video",
                                                  "Capture cards for tests", "Torvelle");
}
void fake_provider_init(FakeProvider*) {}

// The factory hands out the same provider each time, with a new reference that the caller must
// release.
GstDeviceProvider* Provider() {
    return gst_device_provider_factory_get_by_name("torvellefakecapture");
}

} // namespace

namespace torvelle::test {

void RegisterFakeCaptureDevices() {
    gst_init(nullptr, nullptr);
    // The static initialiser runs on the first call only, so repeated calls do not register the
    // provider again.
    static const bool registered = gst_device_provider_register(
        nullptr, "torvellefakecapture", GST_RANK_PRIMARY + 10, fake_provider_get_type());
    (void)registered;
}

// The returned pointer carries no reference of its own; the provider keeps the device alive, so do
// not use the id after pulling it.
void* PlugFakeCaptureDevice(const QString& name, bool jpeg, bool opens, const QString& serial) {
    GstCaps* caps =
        gst_caps_from_string(jpeg ? "image/jpeg, width=640, height=480, framerate=25/1"
                                  : "video/x-raw, width=640, height=480, framerate=25/1");
    const QByteArray display = name.toUtf8();
    const QByteArray number = serial.toUtf8();
    GstStructure* properties = gst_structure_new_empty("fake-capture-card");
    // Without a serial number the property is left out altogether, not set to an empty text.
    if (!serial.isEmpty())
        gst_structure_set(properties, "device.serial", G_TYPE_STRING, number.constData(), nullptr);
    GstDevice* device = GST_DEVICE(g_object_new(fake_camera_get_type(), "display-name",
                                                display.constData(), "device-class", "Video/Source",
                                                "caps", caps, "properties", properties, nullptr));
    // The device holds its own copy of the properties and its own reference to the caps, so the
    // local ones can go.
    gst_structure_free(properties);
    gst_caps_unref(caps);
    // The mark must be set before the device is added, because adding announces it and a listener
    // may ask for its source at once.
    if (!opens)
        g_object_set_data(G_OBJECT(device), "torvelle-unopenable", GINT_TO_POINTER(1));
    GstDeviceProvider* provider = Provider();
    gst_device_provider_device_add(provider, device); // takes the floating reference
    gst_object_unref(provider);
    return device;
}

void PullFakeCaptureDevice(void* device) {
    GstDeviceProvider* provider = Provider();
    gst_device_provider_device_remove(provider, GST_DEVICE(device));
    gst_object_unref(provider);
}

} // namespace torvelle::test

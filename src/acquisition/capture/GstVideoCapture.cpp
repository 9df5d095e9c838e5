/*
 * Runs a live video preview through a GStreamer pipeline and takes still grabs and recordings from
 * it. Frames come from a capture device or, when none is listed, from a drawn scanner picture.
 * They pass through conversion, scaling and picture adjustment and part at a tee: one branch feeds
 * grabs and the recorder, the other the window. Streaming threads store the newest images under
 * frameMutex_ and write the recording under recorderMutex_, and they queue work on pipeline or
 * device state to the object's own thread. A change of source, input, format or size rebuilds a
 * running pipeline unless a recording holds it.
 */
#include "acquisition/capture/GstVideoCapture.h"

#include "acquisition/capture/MpegRecorder.h"
#include "acquisition/capture/SyntheticScanner.h"
#include "core/AtomicFile.h"
#include "core/Log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace torvelle {

namespace {

const QString kLocation = QStringLiteral("Capture");

QString Location(const char* operation) {
    return kLocation + QLatin1Char(' ') + QLatin1String(operation);
}

QString DeviceName(GstDevice* device) {
    gchar* name = gst_device_get_display_name(device);
    QString text = QString::fromUtf8(name ? name : "");
    g_free(name);
    return text;
}

// The string belongs to the structure, so it is copied before the structure is freed. A device
// without a path gives an empty text, for which DeviceInputs returns no inputs.
QString DevicePath(GstDevice* device) {
    QString path;
    if (GstStructure* props = gst_device_get_properties(device)) {
        if (const gchar* p = gst_structure_get_string(props, "device.path"))
            path = QString::fromUtf8(p);
        gst_structure_free(props);
    }
    return path;
}

// What tells a device from another of the same kind: its name and, as far as it says, its serial
// number, else the place it is plugged into, else its device node.
QString DeviceIdentity(GstDevice* device) {
    QString place;
    if (GstStructure* props = gst_device_get_properties(device)) {
        // The first key with a non-empty value wins. If none has one, the identity is only the
        // name and the bar, and two devices of the same name look alike.
        for (const char* key : {"device.serial", "v4l2.device.bus_info", "device.path"}) {
            if (const gchar* value = gst_structure_get_string(props, key); value && *value) {
                place = QString::fromUtf8(value);
                break;
            }
        }
        gst_structure_free(props);
    }
    return DeviceName(device) + QLatin1Char('|') + place;
}

// The frame sizes a device offers in one kind of picture (raw video or JPEG).
QList<QSize> DeviceSizes(GstDevice* device, const char* kind = "video/x-raw") {
    QList<QSize> sizes;
    GstCaps* caps = gst_device_get_caps(device);
    if (!caps)
        return sizes;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        // Reading a width or height as an int succeeds only for a fixed value, so caps that give a
        // range or a list of sizes are passed over. An empty result therefore does not mean that
        // the device sends nothing: offeredSizes then falls back to the standard sizes, and
        // buildPipeline asks for no size.
        int w = 0, h = 0;
        if (gst_structure_has_name(s, kind) && gst_structure_get_int(s, "width", &w) &&
            gst_structure_get_int(s, "height", &h) && !sizes.contains(QSize(w, h)))
            sizes.append(QSize(w, h));
    }
    gst_caps_unref(caps);
    return sizes;
}

// The raw picture formats a device offers, in the order of its caps.
QStringList DeviceFormats(GstDevice* device) {
    QStringList formats;
    GstCaps* caps = gst_device_get_caps(device);
    if (!caps)
        return formats;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        if (!gst_structure_has_name(s, "video/x-raw"))
            continue;
        const GValue* value = gst_structure_get_value(s, "format");
        // The format field holds either one string or a list of them, and both go through here. A
        // missing value is skipped and a repeat is dropped, so a format keeps the place where it
        // was first seen.
        auto add = [&](const GValue* v) {
            if (v && G_VALUE_HOLDS_STRING(v)) {
                const QString f = QString::fromUtf8(g_value_get_string(v));
                if (!formats.contains(f))
                    formats.append(f);
            }
        };
        if (value && GST_VALUE_HOLDS_LIST(value))
            for (guint k = 0; k < gst_value_list_get_size(value); ++k)
                add(gst_value_list_get_value(value, k));
        else
            add(value);
    }
    gst_caps_unref(caps);
    return formats;
}

QStringList DeviceInputs(const QString& path) {
    QStringList inputs;
    if (path.isEmpty())
        return inputs;
    // This handle serves only to list the inputs and is separate from the one the pipeline uses. A
    // node that cannot be opened gives an empty list, not an error.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return inputs;
    // The driver ends the list by failing for the first index it does not have; 64 bounds the loop
    // in case it does not fail.
    for (__u32 i = 0; i < 64; ++i) {
        v4l2_input input{};
        input.index = i;
        if (ioctl(fd, VIDIOC_ENUMINPUT, &input) < 0)
            break;
        inputs.append(QString::fromUtf8(reinterpret_cast<const char*>(input.name)));
    }
    ::close(fd);
    return inputs;
}

// A frame that shares the memory of the pipeline's buffer instead of copying it; the buffer is
// given back when the last copy of the image is gone (on whichever thread that is).
QImage SharedImage(GstSample* sample) {
    struct Held {
        GstSample* sample;
        GstBuffer* buffer;
        GstMapInfo map;
    };
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!buffer || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample)))
        return {};
    // The sample only lends its buffer, without a reference. The extra reference on the sample is
    // thus what keeps the mapped memory alive after the caller has released its own.
    auto* held = new Held{gst_sample_ref(sample), buffer, {}};
    if (!gst_buffer_map(buffer, &held->map, GST_MAP_READ)) {
        gst_sample_unref(held->sample);
        delete held;
        return {};
    }
    auto release = [](void* data) {
        auto* h = static_cast<Held*>(data);
        gst_buffer_unmap(h->buffer, &h->map);
        gst_sample_unref(h->sample);
        delete h;
    };
    // The stride is passed because rows may be padded beyond four bytes per pixel. Being built on
    // const data, the image copies itself before anyone paints on it, so the buffer that the other
    // branch may share stays unchanged.
    return QImage(static_cast<const uchar*>(held->map.data), info.width, info.height,
                  info.stride[0], QImage::Format_RGB32, release, held);
}

bool GstreamerReady(Log& log) {
    if (gst_is_initialized())
        return true;
    log.LogError(-1, QStringLiteral("GStreamer is not set up; the program starts it first"),
                 Location("Init"));
    return false;
}

} // namespace

// The C callbacks of GStreamer, with exactly the signatures it calls.
struct GstCallbacks {
    static GstBusSyncReply busMessage(GstBus*, GstMessage* message, gpointer self) {
        static_cast<GstVideoCapture*>(self)->busMessage(message);
        return GST_BUS_DROP;
    }
    static GstFlowReturn newSample(GstAppSink* sink, gpointer self) {
        static_cast<GstVideoCapture*>(self)->takeFrame(sink);
        return GST_FLOW_OK;
    }
    static GstFlowReturn newPreviewSample(GstAppSink* sink, gpointer self) {
        static_cast<GstVideoCapture*>(self)->takePreviewFrame(sink);
        return GST_FLOW_OK;
    }
    static void needData(GstAppSrc* src, guint, gpointer self) {
        static_cast<GstVideoCapture*>(self)->produceSyntheticFrame(src);
    }
};

// The device pointer is borrowed from devices_, so a Source must not be kept across a change to
// that list.
struct GstVideoCapture::Source {
    QString name;
    GstDevice* device = nullptr; // none: the synthetic scanner
};

// Has to succeed before a GstVideoCapture is created, because the constructor only checks for it
// and makes no device monitor otherwise. The reason for a failure goes to error, which may be
// null.
bool SetUpGStreamer(QString* error) {
    GError* failure = nullptr;
    if (gst_init_check(nullptr, nullptr, &failure))
        return true;
    if (error)
        *error = QString::fromUtf8(failure ? failure->message : "GStreamer does not start");
    if (failure)
        g_error_free(failure);
    return false;
}

QString GstVideoCapture::SyntheticSourceName() {
    return QStringLiteral("Synthetic scanner");
}

// Stands in for a source that names no fixed sizes. The list must not be empty, since
// useNearestVideoSize dereferences the best entry without a check.
QList<QSize> GstVideoCapture::StandardSizes() {
    return {{720, 576}, {720, 480}, {704, 576}, {640, 480}, {352, 288}};
}

// Without GStreamer, or with useDevices false, no monitor is made and devices_ stays empty, so
// sources offers the synthetic scanner alone.
GstVideoCapture::GstVideoCapture(Log& log, bool useDevices, QObject* parent)
    : VideoCapture(parent), log_(log), useDevices_(useDevices) {
    if (!GstreamerReady(log_) || !useDevices_)
        return;
    monitor_ = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor_, "Video/Source", nullptr);
    GstBus* bus = gst_device_monitor_get_bus(monitor_);
    // The handler is set before the monitor starts, so that a device arriving during the start is
    // reported and not missed. Such a device can also appear in the list read below;
    // handleDeviceMessage drops the duplicate.
    gst_bus_set_sync_handler(bus, &GstCallbacks::busMessage, this, nullptr);
    gst_object_unref(bus);
    if (!gst_device_monitor_start(monitor_)) {
        // No provider of video devices: the synthetic scanner stands in.
        log_.LogError(-1, QStringLiteral("The device monitor does not start"), Location("Init"));
        return;
    }
    GList* list = gst_device_monitor_get_devices(monitor_);
    for (GList* l = list; l; l = l->next)
        devices_.push_back(GST_DEVICE(l->data)); // the list's reference is kept
    // Frees only the nodes of the list. The device references now belong to devices_ and are
    // released on removal or in the destructor.
    g_list_free(list);
}

GstVideoCapture::~GstVideoCapture() {
    // The recording is finished first, and the pipeline goes before the device references, because
    // activeDevice_ borrows one of them. The monitor is stopped and its handler removed so that no
    // device message reaches a destroyed object.
    stopRecording();
    tearDownPipeline();
    if (monitor_) {
        gst_device_monitor_stop(monitor_);
        GstBus* bus = gst_device_monitor_get_bus(monitor_);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(monitor_);
    }
    for (GstDevice* d : devices_)
        gst_object_unref(d);
}

std::vector<GstVideoCapture::Source> GstVideoCapture::sources() const {
    std::vector<Source> list;
    for (GstDevice* d : devices_)
        list.push_back({DeviceName(d), d});
    // With this entry the list is never empty, which chosenSource relies on when it takes the last
    // index.
    if (list.empty())
        list.push_back({SyntheticSourceName(), nullptr});
    return list;
}

GstVideoCapture::Source GstVideoCapture::chosenSource() const {
    const auto list = sources();
    // A number past the end picks the last source: index 3 with two devices gives the second one.
    // sourceIndex_ itself keeps the 3, so the wish takes effect once enough devices are listed.
    return list[size_t(std::min<int>(sourceIndex_, int(list.size()) - 1))];
}

QStringList GstVideoCapture::videoSources() const {
    QStringList names;
    for (const Source& s : sources())
        names.append(s.name);
    return names;
}

void GstVideoCapture::setVideoSource(int source) {
    source = std::max(0, source);
    if (source == sourceIndex_)
        return;
    sourceIndex_ = source;
    restartIfRunning();
}

QStringList GstVideoCapture::videoInputs() const {
    const Source s = chosenSource();
    if (!s.device)
        return {QStringLiteral("Scanner video")};
    return DeviceInputs(DevicePath(s.device));
}

void GstVideoCapture::setVideoInput(int input) {
    if (input == input_)
        return;
    input_ = input;
    restartIfRunning();
}

QStringList GstVideoCapture::videoSubtypes() const {
    const Source s = chosenSource();
    QStringList formats = s.device ? DeviceFormats(s.device) : QStringList();
    return formats.isEmpty() ? QStringList{QStringLiteral("BGRx")} : formats;
}

// An index outside the formats of the present source is ignored. A later change of source does not
// reset the stored index, which is why chosenSubtype checks the range again.
void GstVideoCapture::setVideoSubtype(int index) {
    if (index < 0 || index >= videoSubtypes().size() || index == subtype_)
        return;
    subtype_ = index;
    restartIfRunning();
}

QStringList GstVideoCapture::videoCompressors() const {
    // In the order of MovieCodec.
    return {QStringLiteral("MPEG-2 Main Profile at Main Level"),
            QStringLiteral("H.264 High Profile at Level 4.1")};
}

void GstVideoCapture::setVideoCompressor(int index) {
    // The running recording keeps its compressor; the next one takes the new.
    if (index >= 0 && index < videoCompressors().size())
        compressor_ = index;
}

QList<QSize> GstVideoCapture::offeredSizes() const {
    const Source s = chosenSource();
    QList<QSize> sizes = s.device ? DeviceSizes(s.device) : QList<QSize>{};
    return sizes.isEmpty() ? StandardSizes() : sizes;
}

// Index 0 and an index the source no longer has both give an empty text. buildPipeline then names
// no format and leaves the choice to the negotiation with the device.
QString GstVideoCapture::chosenSubtype() const {
    const QStringList formats = videoSubtypes();
    return subtype_ > 0 && subtype_ < formats.size() ? formats[subtype_] : QString();
}

void GstVideoCapture::useNearestVideoSize(int preferredWidth, int preferredHeight, bool stretch) {
    stretch_ = stretch;
    QList<QSize> sizes = offeredSizes();
    // Without stretching, a size larger than the preferred one would not fit; use such a
    // size only when nothing smaller is offered.
    if (!stretch) {
        QList<QSize> fitting;
        for (const QSize& s : sizes)
            if (s.width() <= preferredWidth && s.height() <= preferredHeight)
                fitting.append(s);
        if (!fitting.isEmpty())
            sizes = fitting;
    }
    auto distance = [&](const QSize& s) {
        return std::abs(s.width() - preferredWidth) + std::abs(s.height() - preferredHeight);
    };
    // The distance is the difference in width plus that in height, and the first of equals wins.
    // For 700 x 500 among the standard sizes, stretching picks 720 x 480 (20 + 20 = 40). Without
    // it only 640 x 480 and 352 x 288 fit, and 640 x 480 wins with 60 + 20 = 80.
    const QSize best = *std::min_element(
        sizes.begin(), sizes.end(), [&](auto& a, auto& b) { return distance(a) < distance(b); });
    setVideoSize(best.width(), best.height());
}

void GstVideoCapture::setVideoSize(int width, int height) {
    // Each side is limited on its own, so the proportions may change: 5000 x 20 becomes 4096 x 48.
    // The comparison below uses the limited size, and a request that ends at the current one
    // restarts nothing.
    const QSize size = QSize(width, height).boundedTo(QSize(4096, 4096)).expandedTo(QSize(64, 48));
    if (size == size_)
        return;
    size_ = size;
    restartIfRunning();
}

void GstVideoCapture::setPictureAdjustments(const PictureAdjustments& a) {
    // The limited values are stored even when no preview runs; buildPipeline applies them to the
    // next one.
    adjustments_ = {std::clamp(a.brightness, -128, 128), std::clamp(a.contrast, -128, 128),
                    std::clamp(a.saturation, -64, 64), std::clamp(a.hue, -180, 180)};
    applyBalance();
}

// Changes the running element directly, so an adjustment needs no restart. For example, a
// brightness of 64 becomes 0.5, a contrast of -128 becomes 0.0 and a saturation of 64 becomes 2.0.
void GstVideoCapture::applyBalance() {
    if (!balance_)
        return;
    // The sliders' ranges onto videobalance's: brightness and hue -1..1, contrast and
    // saturation 0..2 with 1 leaving the picture as it is.
    g_object_set(balance_, "brightness", adjustments_.brightness / 128.0, "contrast",
                 1.0 + adjustments_.contrast / 128.0, "saturation",
                 1.0 + adjustments_.saturation / 64.0, "hue", adjustments_.hue / 180.0, nullptr);
}

void GstVideoCapture::restartIfRunning() {
    // A running recording keeps its pipeline; the change applies at the next preview start.
    if (!pipeline_ || recording())
        return;
    tearDownPipeline();
    // Sent between the two steps, so that listeners see the old picture end before previewStarted
    // announces the new one.
    emit inactive();
    startPreview();
}

void GstVideoCapture::startPreview() {
    const Source wanted = chosenSource();
    if (pipeline_) {
        // A running pipeline that already matches the wanted source, size, input and format is
        // left alone, so calling this again does not interrupt the picture. Adjustments and window
        // size are not compared because they are applied to the running pipeline.
        if (wanted.device == activeDevice_ && runningSize_ == size_ && runningInput_ == input_ &&
            runningSubtype_ == chosenSubtype())
            return;
        if (recording())
            return;
        tearDownPipeline();
        emit inactive();
    }
    QString error;
    if (!buildPipeline(&error)) {
        log_.LogError(-1, error, Location("StartPreview"));
        // Building can fail halfway, with the device already open. Tearing down leaves pipeline_
        // null, and that is how startRecording and resumeOn learn that no preview runs.
        tearDownPipeline();
    }
}

// Builds, links and starts the pipeline from the current settings. On false, error holds the
// reason and pipeline_ may be partly built; the caller has to tear it down.
bool GstVideoCapture::buildPipeline(QString* error) {
    if (!GstreamerReady(log_)) {
        *error = QStringLiteral("GStreamer is not available");
        return false;
    }
    const Source source = chosenSource();
    pipeline_ = gst_pipeline_new("capture");
    // Both kinds of source get the name src, by which busMessage recognises an error that comes
    // from the source.
    GstElement* src = source.device ? gst_device_create_element(source.device, "src")
                                    : gst_element_factory_make("appsrc", "src");
    GstElement* convertIn = gst_element_factory_make("videoconvert", nullptr);
    GstElement* scale = gst_element_factory_make("videoscale", nullptr);
    GstElement* sizeFilter = gst_element_factory_make("capsfilter", nullptr);
    balance_ = gst_element_factory_make("videobalance", "balance");
    GstElement* convertOut = gst_element_factory_make("videoconvert", nullptr);
    GstElement* formatFilter = gst_element_factory_make("capsfilter", nullptr);
    // Two branches: the frames at the video size for grabs and recording, and the same frames
    // scaled once to the size the video window shows them at.
    GstElement* tee = gst_element_factory_make("tee", nullptr);
    GstElement* fullQueue = gst_element_factory_make("queue", nullptr);
    GstElement* sink = gst_element_factory_make("appsink", "sink");
    GstElement* previewQueue = gst_element_factory_make("queue", nullptr);
    GstElement* previewScale = gst_element_factory_make("videoscale", nullptr);
    previewFilter_ = gst_element_factory_make("capsfilter", nullptr);
    GstElement* previewSink = gst_element_factory_make("appsink", "previewsink");
    const std::initializer_list<GstElement*> elements = {
        src, convertIn, scale, sizeFilter,   balance_,     convertOut,     formatFilter,
        tee, fullQueue, sink,  previewQueue, previewScale, previewFilter_, previewSink};
    if (std::find(elements.begin(), elements.end(), nullptr) != elements.end()) {
        // An element belongs to the pipeline only once it is added to it, so here the ones that
        // were made are released by hand. The two members are cleared because they would point at
        // freed elements.
        for (GstElement* e : elements)
            if (e)
                gst_object_unref(e);
        balance_ = nullptr;
        previewFilter_ = nullptr;
        *error = QStringLiteral("A GStreamer element of the preview is missing");
        return false;
    }
    for (GstElement* e : elements)
        gst_bin_add(GST_BIN(pipeline_), e);

    GstCaps* sizeCaps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, size_.width(),
                                            "height", G_TYPE_INT, size_.height(), nullptr);
    g_object_set(sizeFilter, "caps", sizeCaps, nullptr);
    gst_caps_unref(sizeCaps);
    // On a little-endian machine BGRx has the byte order of QImage::Format_RGB32, so SharedImage
    // can wrap the frames without converting them.
    GstCaps* outCaps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr);
    g_object_set(formatFilter, "caps", outCaps, nullptr);
    gst_caps_unref(outCaps);

    // Marks the element that the common chain is linked behind; it moves on as a filter, a decoder
    // or a pacing element is put after the source.
    GstElement* first = src;
    if (source.device) {
        // Ask the device for the offered size nearest to ours so that it does not scale. A
        // device that offers only JPEG pictures (many cameras) gets a decoder.
        QList<QSize> sizes = DeviceSizes(source.device);
        // JPEG is the second choice: it is taken only when the device lists no fixed raw size but
        // does list a JPEG one.
        const bool jpegOnly =
            sizes.isEmpty() && !DeviceSizes(source.device, "image/jpeg").isEmpty();
        if (jpegOnly)
            sizes = DeviceSizes(source.device, "image/jpeg");
        // With no fixed size to ask for, the source is linked straight to the converter and the
        // negotiation decides what the device sends.
        if (!sizes.isEmpty()) {
            auto distance = [&](const QSize& s) {
                return std::abs(s.width() - size_.width()) + std::abs(s.height() - size_.height());
            };
            const QSize best = *std::min_element(sizes.begin(), sizes.end(), [&](auto& a, auto& b) {
                return distance(a) < distance(b);
            });
            GstElement* deviceFilter = gst_element_factory_make("capsfilter", nullptr);
            GstCaps* caps =
                gst_caps_new_simple(jpegOnly ? "image/jpeg" : "video/x-raw", "width", G_TYPE_INT,
                                    best.width(), "height", G_TYPE_INT, best.height(), nullptr);
            // The format names a raw layout, so it is left out for JPEG, where the decoder
            // determines it.
            const QByteArray format = chosenSubtype().toUtf8();
            if (!format.isEmpty() && !jpegOnly)
                gst_caps_set_simple(caps, "format", G_TYPE_STRING, format.constData(), nullptr);
            g_object_set(deviceFilter, "caps", caps, nullptr);
            gst_caps_unref(caps);
            gst_bin_add(GST_BIN(pipeline_), deviceFilter);
            gst_element_link(src, deviceFilter);
            first = deviceFilter;
            if (GstElement* decoder =
                    jpegOnly ? gst_element_factory_make("jpegdec", nullptr) : nullptr) {
                gst_bin_add(GST_BIN(pipeline_), decoder);
                gst_element_link(deviceFilter, decoder);
                first = decoder;
            }
        }
    } else {
        // Draws at the video size, so the scaler behind it has nothing to change. The frame count
        // starts again at 0 because the new pipeline counts its time from zero.
        scanner_ = std::make_unique<SyntheticScanner>(size_);
        syntheticFrames_ = 0;
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width",
                                            G_TYPE_INT, size_.width(), "height", G_TYPE_INT,
                                            size_.height(), "framerate", GST_TYPE_FRACTION, 25, 1,
                                            "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
        // The buffers carry time stamps, hence the time format. The size and pixel layout declared
        // here must match what produceSyntheticFrame writes, since the elements behind it read the
        // bytes by these caps.
        g_object_set(src, "caps", caps, "format", GST_FORMAT_TIME, "is-live", TRUE, nullptr);
        gst_caps_unref(caps);
        GstAppSrcCallbacks callbacks{};
        callbacks.need_data = &GstCallbacks::needData;
        gst_app_src_set_callbacks(GST_APP_SRC(src), &callbacks, this, nullptr);
        // The generator is paced at the frame rate before the branches part, so both get each
        // frame at its time and the grab takes the frame the window shows.
        if (GstElement* pace = gst_element_factory_make("clocksync", nullptr)) {
            gst_bin_add(GST_BIN(pipeline_), pace);
            gst_element_link(src, pace);
            first = pace;
        } else {
            g_object_set(sink, "sync", TRUE, nullptr);
        }
    }
    // A device delivers at its own pace; the sinks take each frame as it comes.
    g_object_set(previewSink, "sync", FALSE, nullptr);
    if (source.device || first != src)
        g_object_set(sink, "sync", FALSE, nullptr);
    // Has to be set before applyPreviewSize runs below, because previewFrameSize works from the
    // running size.
    runningSize_ = size_;
    if (!gst_element_link_many(first, convertIn, scale, sizeFilter, balance_, convertOut,
                               formatFilter, tee, nullptr) ||
        !gst_element_link_many(tee, fullQueue, sink, nullptr) ||
        !gst_element_link_many(tee, previewQueue, previewScale, previewFilter_, previewSink,
                               nullptr)) {
        *error = QStringLiteral("The preview elements do not link");
        return false;
    }
    // Short queues keep the live video live: the synthetic scanner is paced by the sinks and
    // must not run ahead of them. A window that paints late drops preview frames; grabs and the
    // recording keep theirs.
    g_object_set(fullQueue, "max-size-buffers", 2, "max-size-bytes", 0, "max-size-time", guint64(0),
                 nullptr);
    g_object_set(previewQueue, "max-size-buffers", 2, "max-size-bytes", 0, "max-size-time",
                 guint64(0), "leaky", 2 /* downstream: the oldest goes */, nullptr);
    // The window decides the proportions (box, pan, stretch); the scaler only scales.
    g_object_set(previewScale, "add-borders", FALSE, nullptr);
    applyPreviewSize();
    g_object_set(sink, "max-buffers", 2, "drop", TRUE, nullptr);
    g_object_set(previewSink, "max-buffers", 1, "drop", TRUE, nullptr);
    GstAppSinkCallbacks sinkCallbacks{};
    sinkCallbacks.new_sample = &GstCallbacks::newSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &sinkCallbacks, this, nullptr);
    GstAppSinkCallbacks previewCallbacks{};
    previewCallbacks.new_sample = &GstCallbacks::newPreviewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(previewSink), &previewCallbacks, this, nullptr);
    applyBalance();

    // The handler is in place before the first change of state, so errors posted while the device
    // opens or the stream starts are handled too.
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, &GstCallbacks::busMessage, this, nullptr);
    gst_object_unref(bus);

    // From here on this names the device whose removal or failure ends the preview. It is a
    // borrowed pointer and stays null for the synthetic scanner.
    activeDevice_ = source.device;
    activeDeviceName_ = source.device ? source.name : QString();
    runningInput_ = input_;
    runningSubtype_ = chosenSubtype();
    // Each new pipeline announces itself again with its first delivered frame.
    previewAnnounced_ = false;
    framesReceived_ = 0;
    if (source.device) {
        // READY opens the device without streaming. The input can only be chosen in between:
        // before this there is no file descriptor, and after PLAYING the first frames would come
        // from the old input.
        if (gst_element_set_state(pipeline_, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
            *error = QStringLiteral("Cannot open the capture device %1").arg(source.name);
            return false;
        }
        selectDeviceInput(src);
    }
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        *error = QStringLiteral("The preview does not start on %1").arg(source.name);
        return false;
    }
    return true;
}

void GstVideoCapture::selectDeviceInput(GstElement* source) {
    // Only a source with this property can have its input chosen here; others keep the input they
    // have. The descriptor is below 0 while the device is not open.
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(source), "device-fd"))
        return;
    int fd = -1;
    g_object_get(source, "device-fd", &fd, nullptr);
    if (fd < 0)
        return;
    v4l2_input probe{};
    probe.index = __u32(input_);
    // An input number the device does not have leaves the device on its current input.
    if (input_ < 0 || ioctl(fd, VIDIOC_ENUMINPUT, &probe) < 0)
        return;
    int index = input_;
    if (ioctl(fd, VIDIOC_S_INPUT, &index) < 0)
        log_.LogError(errno, QStringLiteral("Cannot select video input %1").arg(input_),
                      Location("VideoInput"));
}

void GstVideoCapture::tearDownPipeline() {
    if (!pipeline_)
        return;
    // Setting the state to NULL joins the streaming threads, so no callback runs afterwards.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    // The pipeline owns its elements, so balance_ and previewFilter_ go with it and are cleared
    // along with it. applyBalance and applyPreviewSize test them for null.
    gst_object_unref(pipeline_);
    pipeline_ = nullptr;
    balance_ = nullptr;
    previewFilter_ = nullptr;
    activeDevice_ = nullptr;
    activeDeviceName_.clear();
    runningSize_ = QSize();
    // The streaming thread draws with the scanner, so it may only go once that thread has ended.
    // The same holds for the images below, which a late callback would otherwise fill again.
    scanner_.reset();
    // A frame of a stopped preview must never be grabbed as if it were live.
    QMutexLocker lock(&frameMutex_);
    latest_ = QImage();
    preview_ = QImage();
}

void GstVideoCapture::stopPreview() {
    // Whoever stops the preview leaves the live video; a device that comes back then waits for
    // the next preview set-up.
    lostIdentity_.clear();
    // Losing a device has already torn the pipeline down, so the identity is cleared before this
    // return; otherwise stopping after a loss would not cancel the resume.
    if (!pipeline_)
        return;
    stopRecording();
    tearDownPipeline();
    emit inactive();
}

// Runs on the thread that posts the message, which may be a streaming thread. It therefore reads
// what it needs from the message and queues the handling to the object's own thread, where the
// pipeline can be torn down without a thread joining itself.
void GstVideoCapture::busMessage(GstMessage* message) {
    GstVideoCapture* self = this;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_DEVICE_ADDED:
    case GST_MESSAGE_DEVICE_REMOVED: {
        // Parsing hands over a new reference. It travels with the queued call, and
        // handleDeviceMessage either keeps it in devices_ or releases it.
        GstDevice* device = nullptr;
        const bool added = GST_MESSAGE_TYPE(message) == GST_MESSAGE_DEVICE_ADDED;
        if (added)
            gst_message_parse_device_added(message, &device);
        else
            gst_message_parse_device_removed(message, &device);
        QMetaObject::invokeMethod(
            self, [self, added, device] { self->handleDeviceMessage(added, device); },
            Qt::QueuedConnection);
        break;
    }
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        const QString text = QString::fromUtf8(error ? error->message : "GStreamer error");
        // An error of the source element, or of anything inside it, is the device failing.
        bool fromSource = false;
        for (GstObject* o = GST_MESSAGE_SRC(message); o; o = GST_OBJECT_PARENT(o))
            if (g_strcmp0(GST_OBJECT_NAME(o), "src") == 0)
                fromSource = true;
        if (error)
            g_error_free(error);
        g_free(debug);
        QMetaObject::invokeMethod(
            self, [self, text, fromSource] { self->handlePipelineError(text, fromSource); },
            Qt::QueuedConnection);
        break;
    }
    default:
        break;
    }
}

void GstVideoCapture::handleDeviceMessage(bool added, GstDevice* device) {
    const QString name = DeviceName(device);
    const bool video = gst_device_has_classes(device, "Video");
    emit deviceArrivalOrRemoval(added, video, name);
    if (added) {
        // A device that arrived while the monitor started may be listed already.
        if (std::find(devices_.begin(), devices_.end(), device) != devices_.end()) {
            gst_object_unref(device);
            return;
        }
        const bool returning = !lostIdentity_.isEmpty() && DeviceIdentity(device) == lostIdentity_;
        // The device that was lost comes back at its old place in the list, so that the source
        // chosen by number is again this device.
        const size_t place = returning ? std::min(lostPlace_, devices_.size()) : devices_.size();
        devices_.insert(devices_.begin() + std::ptrdiff_t(place), device); // keeps the reference
        if (returning)
            resumeOn(int(place));
        return;
    }
    const auto it = std::find(devices_.begin(), devices_.end(), device);
    // The loss is handled before the device leaves the list, because loseActiveDevice still reads
    // its name and properties and needs its place.
    const bool wasActive = device == activeDevice_;
    if (wasActive)
        loseActiveDevice(size_t(it - devices_.begin()));
    if (it != devices_.end()) {
        // Two references end here: the one devices_ held and, below, the one that came with the
        // message.
        gst_object_unref(*it);
        devices_.erase(it);
    }
    gst_object_unref(device);
}

void GstVideoCapture::loseActiveDevice(size_t place) {
    // The preview stops rather than switching to another source, so that no frame of a
    // different source is grabbed for this patient unnoticed. The same device coming back
    // resumes it.
    lostIdentity_ = DeviceIdentity(activeDevice_);
    lostPlace_ = place;
    // Copied because finishRecording emits recordingCompleted, and a listener may answer it by
    // setting the next file name.
    const QString file = recordingFile_;
    // False when nothing was being recorded, and recordingCut is then not sent. It is sent only
    // after the teardown, when the preview is down already.
    const bool cut = finishRecording(false);
    tearDownPipeline();
    if (cut)
        emit recordingCut(file);
    emit deviceLost();
}

void GstVideoCapture::resumeOn(int place) {
    // Cleared even if a recording prevents the resume, so the device is not awaited a second time.
    // It stays in the list and can be chosen by hand.
    lostIdentity_.clear();
    // A recording that runs meanwhile (on another source) is not cut for it.
    if (recording())
        return;
    sourceIndex_ = place;
    startPreview();
    // startPreview returns nothing; a pipeline that still exists is the sign that it worked.
    if (pipeline_)
        emit deviceResumed(activeDeviceName_);
}

void GstVideoCapture::handlePipelineError(const QString& text, bool fromSource) {
    // One fault can post several errors. The first one handled takes the pipeline down, and those
    // that follow find none and end here.
    if (!pipeline_)
        return;
    log_.LogError(-1, text, Location("Preview"));
    // A device that fails after its pictures came is lost; one that never delivered (a format
    // the preview cannot take) is an error of the set-up, logged above.
    if (fromSource && activeDevice_ && previewAnnounced_) {
        // The device stays in devices_. If a removal message follows, it takes the device out of
        // the list but finds activeDevice_ already null, so the loss is announced once.
        const auto it = std::find(devices_.begin(), devices_.end(), activeDevice_);
        loseActiveDevice(size_t(it - devices_.begin()));
        return;
    }
    finishRecording(false);
    tearDownPipeline();
    emit inactive();
}

// Called on a streaming thread whenever the source wants data; each call pushes one frame.
void GstVideoCapture::produceSyntheticFrame(GstAppSrc* src) {
    if (!scanner_)
        return;
    const QSize size = scanner_->size();
    // Four bytes per pixel without padding: 720 x 576 takes 1,658,880 bytes. The size is widened
    // first so that the product is not computed as an int.
    const gsize bytes = gsize(size.width()) * size.height() * 4;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        return;
    }
    // Wraps the mapped buffer, so the scanner draws straight into it without a copy. The image
    // must not be used once the buffer is unmapped.
    QImage frame(map.data, size.width(), size.height(), size.width() * 4, QImage::Format_RGB32);
    scanner_->render(double(syntheticFrames_) / 25.0, QDateTime::currentDateTime(), frame);
    gst_buffer_unmap(buffer, &map);
    // Computed from the frame count and not by adding up durations, so no rounding error grows:
    // frame 50 gets exactly 2 seconds.
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(guint64(syntheticFrames_), GST_SECOND, 25);
    GST_BUFFER_DURATION(buffer) = GST_SECOND / 25;
    ++syntheticFrames_;
    gst_app_src_push_buffer(src, buffer); // takes the buffer
}

// Runs on the streaming thread of the full-size branch. Pulling hands over a reference to the
// sample, released below; the image holds its own.
void GstVideoCapture::takeFrame(GstAppSink* sink) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return;
    GstVideoInfo info;
    const bool known = gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
    const QImage frame = SharedImage(sample);
    gst_sample_unref(sample);
    if (frame.isNull())
        return;
    {
        // Held only for the assignment and released before the recorder is used, so currentFrame
        // does not wait for the encoding. Caps without a usable frame rate leave the last known
        // one in place.
        QMutexLocker lock(&frameMutex_);
        latest_ = frame;
        if (known && info.fps_n > 0 && info.fps_d > 0)
            frameRate_ = double(info.fps_n) / info.fps_d;
    }
    ++framesReceived_;
    // Held during the whole write, so finishRecording cannot take the recorder away in the middle
    // of a frame.
    QMutexLocker lock(&recorderMutex_);
    if (recorder_ && !recorderFailed_) {
        const MpegRecorder::Status status = recorder_->write(frame);
        if (status != MpegRecorder::Status::Ok) {
            // Stops further writes at once, so one failure queues one report, even if more frames
            // arrive before the object's thread gets to it.
            recorderFailed_ = true;
            const bool full = status == MpegRecorder::Status::DiskFull;
            const QString text = recorder_->errorText();
            QMetaObject::invokeMethod(
                this, [this, full, text] { recordingFailed(full, text); }, Qt::QueuedConnection);
        }
    }
}

void GstVideoCapture::takePreviewFrame(GstAppSink* sink) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return;
    const QImage frame = SharedImage(sample);
    gst_sample_unref(sample);
    if (frame.isNull())
        return;
    {
        QMutexLocker lock(&frameMutex_);
        preview_ = frame;
    }
    // One frame on its way to the window at a time: a busy window sees the newest, never a
    // growing queue.
    if (!framePending_.exchange(true))
        QMetaObject::invokeMethod(this, &GstVideoCapture::deliverFrame, Qt::QueuedConnection);
}

void GstVideoCapture::deliverFrame() {
    // Reset before the image is read. A frame that arrives after the read then queues its own
    // delivery; reset later, it could be left waiting unseen.
    framePending_ = false;
    if (!pipeline_)
        return;
    QImage frame;
    {
        QMutexLocker lock(&frameMutex_);
        frame = preview_;
    }
    if (frame.isNull())
        return;
    if (!previewAnnounced_) {
        // Besides announcing the preview, this records that the device has delivered pictures, by
        // which handlePipelineError tells a lost device from a failed set-up.
        previewAnnounced_ = true;
        emit previewStarted();
    }
    emit frameReady(frame);
}

// The copy shares the pixels and keeps their buffer alive, so it stays valid when the next frame
// replaces latest_ or the preview stops.
QImage GstVideoCapture::currentFrame() const {
    QMutexLocker lock(&frameMutex_);
    return latest_;
}

QSize GstVideoCapture::previewFrameSize() const {
    // Without a running pipeline the chosen size is used, since the running one is then empty.
    const QSize video = runningSize_.isEmpty() ? size_ : runningSize_;
    const QRect placed = PlacedFrameRect(video, displaySize(), windowOptions().aspect);
    // Never larger than a screen needs; a window not laid out yet gets the video size.
    return placed.isEmpty() ? video : placed.size().boundedTo(QSize(4096, 4096));
}

void GstVideoCapture::displayChanged() {
    applyPreviewSize();
}

void GstVideoCapture::applyPreviewSize() {
    // The filter exists only while a pipeline does; a change of window size before that is picked
    // up when buildPipeline calls this.
    if (!previewFilter_)
        return;
    const QSize size = previewFrameSize();
    // Only the preview branch renegotiates; grabs and a running recording go on unchanged.
    GstCaps* caps =
        gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, size.width(), "height", G_TYPE_INT,
                            size.height(), "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
    g_object_set(previewFilter_, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

// The last rate stays stored after a stop, so the pipeline is tested as well and 0 is returned
// without a preview.
double GstVideoCapture::currentFrameRate() const {
    QMutexLocker lock(&frameMutex_);
    return pipeline_ ? frameRate_ : 0.0;
}

QString GstVideoCapture::captureFrameToFile(int format, const QString& path) {
    const QString location = Location("CaptureFrame");
    if (format != kFormatJpeg) {
        log_.LogError(-1, QStringLiteral("Frame format %1 is not offered").arg(format), location);
        return {};
    }
    // Comes from the full-size branch, so the size of the window does not affect the grab. Working
    // on one copy also means that frames arriving during the writing change nothing.
    const QImage frame = currentFrame();
    if (frame.isNull() || !pipeline_) {
        log_.LogError(-1, QStringLiteral("No video frame to capture"), location);
        return {};
    }
    // A grab never replaces one the import has not taken yet.
    const QFileInfo target(path);
    QString error;
    const QString written = WriteFileUnderFreeName(
        target.path(), target.fileName(),
        [&](const QString& temporary) {
            QFile file(temporary);
            // NewOnly refuses a file that already exists. The flush brings a write error, such as
            // a full disk, to light while the failure can still be reported.
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
                frame.save(&file, "JPEG", 92) && file.flush()) {
                file.close();
                return true;
            }
            error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
            return false;
        },
        &error);
    if (written.isEmpty())
        log_.LogError(-1, error, location);
    return written;
}

void GstVideoCapture::setRecordingOptions(const RecordingOptions& options,
                                          const QString& fileName) {
    // The running recording keeps its file; its completion reports that name.
    if (recording())
        return;
    recordingOptions_ = options;
    recordingFile_ = fileName;
}

bool GstVideoCapture::recording() const {
    QMutexLocker lock(&recorderMutex_);
    return recorder_ != nullptr;
}

QSize GstVideoCapture::recordingSize() const {
    QMutexLocker lock(&recorderMutex_);
    // With no recorder, works out the size a recording would get with the present settings.
    // currentFrameRate takes frameMutex_ while recorderMutex_ is held, so code that holds
    // frameMutex_ must not take recorderMutex_, or the two could block each other.
    return recorder_ ? recorder_->size()
                     : MpegRecorder::RecordingSize(size_, MovieCodec(compressor_),
                                                   int(std::lround(currentFrameRate())));
}

bool GstVideoCapture::startRecording() {
    if (recording())
        return true;
    if (recordingFile_.isEmpty()) {
        log_.LogError(-1, QStringLiteral("No file name to record to"), Location("StartRecording"));
        return false;
    }
    if (!pipeline_)
        startPreview();
    // startPreview has logged the reason already.
    if (!pipeline_)
        return false;
    // True here means prepared, not running: no file is opened until startPreparedRecording is
    // called, and stopRecording cancels the wait.
    if (recordingOptions_.askBeforeStart) {
        recordingPrepared_ = true;
        emit recordingReadyToStart();
        return true;
    }
    recordingPrepared_ = true;
    startPreparedRecording();
    return recording();
}

void GstVideoCapture::startPreparedRecording() {
    // Without a preparation from startRecording this does nothing. The mark is used up below, so a
    // second call cannot open the file again.
    if (!recordingPrepared_ || recording())
        return;
    recordingPrepared_ = false;
    auto recorder = std::make_unique<MpegRecorder>();
    QString error;
    const int fps = int(std::lround(currentFrameRate()));
    // Opened before the lock is taken, so the streaming thread is not held up meanwhile. takeFrame
    // writes nothing until the opened recorder is handed over below.
    if (!recorder->open(recordingFile_, runningSize_, fps, &error, MovieCodec(compressor_))) {
        log_.LogError(-1, error, Location("StartRecording"));
        if (recorder->failure() == MpegRecorder::Status::DiskFull)
            emit diskFull();
        // A recording that could not be opened still reports its completion, with false, although
        // recordingStarted was not sent.
        emit recordingCompleted(recordingFile_, false);
        return;
    }
    {
        QMutexLocker lock(&recorderMutex_);
        recorder_ = std::move(recorder);
        recorderFailed_ = false;
    }
    emit recordingStarted(recordingFile_);
}

void GstVideoCapture::stopRecording() {
    recordingPrepared_ = false;
    finishRecording(true);
}

// Queued by takeFrame after a failed write. recorderFailed_ is still set, so finishRecording does
// not log the same failure again.
void GstVideoCapture::recordingFailed(bool full, const QString& text) {
    log_.LogError(-1, text, Location("Recording"));
    if (full)
        emit diskFull();
    finishRecording(false);
}

bool GstVideoCapture::finishRecording(bool success) {
    std::unique_ptr<MpegRecorder> recorder;
    bool failedBefore = false;
    {
        // Moving the recorder out under the lock waits for a write in progress, and later frames
        // find none. The file is then finished without the lock, so the stream does not stall
        // meanwhile.
        QMutexLocker lock(&recorderMutex_);
        recorder = std::move(recorder_);
        failedBefore = recorderFailed_;
        recorderFailed_ = false;
    }
    // A second call finds nothing and emits nothing, so each recorder reports its completion once.
    if (!recorder)
        return false;
    const MpegRecorder::Status status = recorder->finish();
    // After a failed write, finishing may well fail too; only a failure that is new at this point
    // is logged and reported.
    if (status != MpegRecorder::Status::Ok && !failedBefore) {
        log_.LogError(-1, recorder->errorText(), Location("StopRecording"));
        if (status == MpegRecorder::Status::DiskFull)
            emit diskFull();
    }
    // Success needs all three: the caller ended the recording normally, no write failed, and the
    // file was finished without an error.
    emit recordingCompleted(recordingFile_,
                            success && !failedBefore && status == MpegRecorder::Status::Ok);
    return true;
}

} // namespace torvelle

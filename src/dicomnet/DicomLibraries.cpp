// The set-up of DCMTK (codecs, loggers) and FFmpeg (log level), once for the process.
#include "dicomnet/DicomLibraries.h"

#include "Jpeg2000Codec.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dcrleerg.h>
// DCMTK's colour image support registers itself when this header is included; without it the
// JPEG encoders refuse every colour image ("unsupported PhotometricInterpretation RGB").
#include <dcmtk/dcmimage/diregist.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/dcmjpls/djencode.h>
#include <dcmtk/oflog/nullap.h>
#include <dcmtk/oflog/oflog.h>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace torvelle {

namespace {

void QuietDcmtkLoggers() {
    // OFLog's own configuration first, so that its lazy default set-up cannot add a console
    // appender later; then the console appender it made gives way to a null one.
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    dcmtk::log4cplus::Logger root = dcmtk::log4cplus::Logger::getRoot();
    root.removeAllAppenders();
    root.addAppender(dcmtk::log4cplus::SharedAppenderPtr(new dcmtk::log4cplus::NullAppender()));
    root.setLogLevel(dcmtk::log4cplus::FATAL_LOG_LEVEL);
}

void RegisterCodecs() {
    DJDecoderRegistration::registerCodecs();
    // An image sent or written in a lossy syntax stays the same instance: a new UID at every
    // send would give an archive a copy each time instead of the image it has.
    DJEncoderRegistration::registerCodecs(ECC_lossyYCbCr, EUC_never);
    DJLSDecoderRegistration::registerCodecs();
    DJLSEncoderRegistration::registerCodecs(0, 0, 0, 0, OFTrue, 0, OFTrue, EJLSUC_never);
    DcmRLEDecoderRegistration::registerCodecs();
    DcmRLEEncoderRegistration::registerCodecs();
    RegisterJpeg2000Decoder();
}

} // namespace

void SetUpDicomLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        QuietDcmtkLoggers();
        RegisterCodecs();
        av_log_set_level(AV_LOG_QUIET);
    });
}

} // namespace torvelle

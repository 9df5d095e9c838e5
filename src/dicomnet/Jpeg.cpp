// JPEG coding with libjpeg: decoding checks the declared size before any allocation and treats
// a truncated or corrupt stream as a failure; encoding writes baseline JPEG files.
#include "PixelOps.h"
#include "core/AtomicFile.h"
#include "dicomnet/DicomFiles.h"

#include <QFile>
#include <csetjmp>
#include <cstdio>
// libjpeg's header needs size_t and FILE first.
#include <jerror.h>
#include <jpeglib.h>

namespace torvelle {

namespace {

// The manager hangs off the codec's err pointer. Callbacks cast that pointer back to ErrorManager,
// which works only while base stays the first member.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    bool corrupt = false;
};

// Replaces libjpeg's default error_exit, which ends the process. libjpeg expects this callback not
// to return, so the text is saved first and control jumps to the setjmp in RunDecode or RunEncode,
// which destroys the codec and returns false.
void ExitOnError(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// Warnings that mean the picture is damaged: a decoder fills the rest with grey, which must not
// become a stored image.
void NoteWarning(j_common_ptr info, int level) {
    // libjpeg passes -1 for warnings and 0 or more for trace messages.
    if (level >= 0)
        return;
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    const int code = info->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC ||
        code == JWRN_NOT_SEQUENTIAL || code == JWRN_HUFF_BAD_CODE ||
        code == JWRN_BOGUS_PROGRESSION || code == JWRN_TOO_MUCH_DATA) {
        // Only the first damaging warning keeps its text, since later ones usually follow from it.
        if (!manager->corrupt)
            (*info->err->format_message)(info, manager->message);
        manager->corrupt = true;
    }
}

// A progressive picture can declare thousands of scans and take minutes; real ones have a few.
void LimitScans(j_common_ptr info) {
    if (info->is_decompressor) {
        auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
        // Scan 200 still passes and scan 201 aborts, by the same jump that ExitOnError takes.
        if (decompress->input_scan_number > 200) {
            auto* manager = reinterpret_cast<ErrorManager*>(info->err);
            std::snprintf(manager->message, sizeof manager->message, "too many scans");
            std::longjmp(manager->jump, 1);
        }
    }
}

// Everything touched after setjmp lives outside this function's locals, so a jump back skips no
// destructor.
struct DecodeJob {
    jpeg_decompress_struct info;
    ErrorManager errors;
    jpeg_progress_mgr progress;
    PixelData* out = nullptr; // the layout; its bytes stay empty
    const std::function<std::uint8_t*(const PixelData&)>* target = nullptr;
    const QByteArray* input = nullptr;
    int maxSide = 65535;
    DicomFailure reason = DicomFailure::Damaged;
};

// Returns true only for a complete picture without damaging warnings. On false, errors.message and
// reason describe the failure, and some rows may already be in the target's memory.
bool RunDecode(DecodeJob& job) {
    job.info.err = jpeg_std_error(&job.errors.base);
    // jpeg_std_error fills in every callback, so the overrides must follow it.
    job.errors.base.error_exit = ExitOnError;
    job.errors.base.emit_message = NoteWarning;
    if (setjmp(job.errors.jump)) {
        jpeg_destroy_decompress(&job.info);
        return false;
    }
    jpeg_create_decompress(&job.info);
    // jpeg_create_decompress clears the struct except for err, and creates mem. The progress hook
    // and the memory limit therefore have to be set after it.
    job.progress.progress_monitor = LimitScans;
    job.info.progress = &job.progress;
    job.info.mem->max_memory_to_use = 512L * 1024 * 1024;
    jpeg_mem_src(&job.info, reinterpret_cast<const unsigned char*>(job.input->constData()),
                 static_cast<unsigned long>(job.input->size()));
    jpeg_read_header(&job.info, TRUE);
    // Anything but a single component is decoded to three bytes a pixel.
    const int components = job.info.num_components == 1 ? 1 : 3;
    if (job.info.jpeg_color_space == JCS_CMYK || job.info.jpeg_color_space == JCS_YCCK) {
        job.reason = DicomFailure::Unsupported;
        std::snprintf(job.errors.message, sizeof job.errors.message,
                      "CMYK pictures are not supported");
        jpeg_destroy_decompress(&job.info);
        return false;
    }
    // The cast makes the whole product 64-bit: 65535 x 65535 x 3 is 12,884,508,675, which would
    // overflow 32 bits.
    const qint64 bytes =
        static_cast<qint64>(job.info.image_width) * job.info.image_height * components;
    if (bytes <= 0) {
        std::snprintf(job.errors.message, sizeof job.errors.message, "the picture has no pixels");
        jpeg_destroy_decompress(&job.info);
        return false;
    }
    // This runs before jpeg_start_decompress and before the target is asked for memory, so an
    // oversized header costs neither.
    if (job.info.image_width > unsigned(job.maxSide) ||
        job.info.image_height > unsigned(job.maxSide) || bytes > kMaxImageBytes) {
        job.reason = DicomFailure::TooLarge;
        std::snprintf(job.errors.message, sizeof job.errors.message,
                      "the picture of %u x %u pixels is larger than %d pixels a side",
                      job.info.image_width, job.info.image_height, std::min(job.maxSide, 65535));
        jpeg_destroy_decompress(&job.info);
        return false;
    }
    // jpeg_read_header picks default output settings and jpeg_start_decompress acts on them, so
    // overrides belong between the two calls.
    job.info.out_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    job.info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&job.info);
    // output_width and output_height are valid only after the start call. The layout is filled in
    // before the target runs because the target sizes its memory from it.
    PixelData& out = *job.out;
    out.format = components == 1 ? PixelData::Format::Gray8 : PixelData::Format::Rgb24;
    out.width = static_cast<int>(job.info.output_width);
    out.height = static_cast<int>(job.info.output_height);
    out.bitsStored = 8;
    // The target must supply height rows of width x components bytes with no padding, or return
    // null to refuse.
    std::uint8_t* pixels = (*job.target)(out);
    if (!pixels) {
        job.reason = DicomFailure::OutOfMemory;
        std::snprintf(job.errors.message, sizeof job.errors.message, "no room for the pixels");
        jpeg_destroy_decompress(&job.info);
        return false;
    }
    // For an RGB picture 1000 pixels wide the stride is 3000, so row 2 starts at byte 6000.
    const size_t stride = static_cast<size_t>(out.width) * static_cast<size_t>(components);
    while (job.info.output_scanline < job.info.output_height) {
        // libjpeg may deliver fewer rows than offered, so the pointers are rebuilt from
        // output_scanline on each pass. With 20 rows and output_scanline at 16, only four are
        // offered.
        JSAMPROW rows[8];
        int count = 0;
        for (; count < 8 &&
               job.info.output_scanline + static_cast<unsigned>(count) < job.info.output_height;
             ++count)
            rows[count] =
                pixels + (job.info.output_scanline + static_cast<unsigned>(count)) * stride;
        // Zero rows means no progress, and going on would loop forever.
        if (jpeg_read_scanlines(&job.info, rows, static_cast<JDIMENSION>(count)) == 0)
            break;
        if (job.errors.corrupt)
            break;
    }
    // jpeg_finish_decompress raises an error if rows are still unread, so it is called only after
    // the last one.
    if (!job.errors.corrupt && job.info.output_scanline == job.info.output_height)
        jpeg_finish_decompress(&job.info);
    // The flag is tested again because finishing reads on to the end marker and can itself raise a
    // warning.
    const bool complete = !job.errors.corrupt && job.info.output_scanline == job.info.output_height;
    jpeg_destroy_decompress(&job.info);
    // A corrupt stream already has its message from NoteWarning, which this must not overwrite.
    if (!complete && !job.errors.corrupt)
        std::snprintf(job.errors.message, sizeof job.errors.message, "the picture ends early");
    return complete && !job.errors.corrupt;
}

struct EncodeJob {
    jpeg_compress_struct info;
    ErrorManager errors;
    const PixelData* pixels = nullptr;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    int quality = 100;
};

// Compresses packed 8-bit rows into memory. On success buffer and size describe the finished
// stream, and the caller must free the buffer.
bool RunEncode(EncodeJob& job) {
    job.info.err = jpeg_std_error(&job.errors.base);
    job.errors.base.error_exit = ExitOnError;
    if (setjmp(job.errors.jump)) {
        jpeg_destroy_compress(&job.info);
        return false;
    }
    jpeg_create_compress(&job.info);
    jpeg_mem_dest(&job.info, &job.buffer, &job.size);
    const PixelData& p = *job.pixels;
    job.info.image_width = static_cast<JDIMENSION>(p.width);
    job.info.image_height = static_cast<JDIMENSION>(p.height);
    job.info.input_components = p.isColor() ? 3 : 1;
    job.info.in_color_space = p.isColor() ? JCS_RGB : JCS_GRAYSCALE;
    // The defaults depend on in_color_space, so that is set first. They also load quantisation
    // tables, which jpeg_set_quality then replaces; its TRUE keeps entries within the baseline
    // limit of 255.
    jpeg_set_defaults(&job.info);
    jpeg_set_quality(&job.info, job.quality, TRUE);
    jpeg_start_compress(&job.info, TRUE);
    const size_t stride =
        static_cast<size_t>(p.width) * static_cast<size_t>(job.info.input_components);
    while (job.info.next_scanline < job.info.image_height) {
        // libjpeg's row type is not const, but compression only reads the row.
        // jpeg_write_scanlines advances next_scanline, which ends the loop.
        JSAMPROW row = const_cast<JSAMPROW>(p.bytes.data() + job.info.next_scanline * stride);
        jpeg_write_scanlines(&job.info, &row, 1);
    }
    // Finishing flushes the last bytes and stores the final buffer and size in the job.
    jpeg_finish_compress(&job.info);
    jpeg_destroy_compress(&job.info);
    return true;
}

} // namespace

// Pixels go straight to memory chosen by the target, while layout receives only format and
// dimensions. Layout may already be filled in when this returns false.
bool DecodeJpegInto(const QByteArray& bytes,
                    const std::function<std::uint8_t*(const PixelData& layout)>& target,
                    PixelData& layout, int maxSide, DicomError* error) {
    // A JPEG stream starts with FF D8. Other input is reported as NotAnImage, apart from pictures
    // that are damaged further on.
    if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xD8) {
        SetErrorText(error, QStringLiteral("not a JPEG picture"), DicomFailure::NotAnImage);
        return false;
    }
    // make_unique zeroes the libjpeg struct, so destroying it is harmless even if creation itself
    // jumps out.
    auto job = std::make_unique<DecodeJob>();
    job->out = &layout;
    job->target = &target;
    job->input = &bytes;
    // A limit of 0 or below becomes 1, which keeps the later conversion to unsigned meaningful.
    job->maxSide = std::clamp(maxSide, 1, 65535);
    if (!RunDecode(*job)) {
        SetErrorText(error, QStringLiteral("JPEG: ") + QString::fromLatin1(job->errors.message),
                     job->reason);
        return false;
    }
    return true;
}

std::optional<PixelData> DecodeJpeg(const QByteArray& bytes, DicomError* error) {
    std::vector<std::uint8_t> buffer;
    PixelData layout;
    // Capturing the local buffer by reference works because the target is called only during
    // DecodeJpegInto.
    const auto target = [&buffer](const PixelData& l) {
        buffer.resize(static_cast<size_t>(l.width) * static_cast<size_t>(l.height) *
                      static_cast<size_t>(l.bytesPerPixel()));
        return buffer.data();
    };
    if (!DecodeJpegInto(bytes, target, layout, 65535, error))
        return std::nullopt;
    // The vector is moved in only after success, so a partial picture is never returned.
    layout.bytes = std::move(buffer);
    return layout;
}

bool WriteJpegFile(const PixelData& pixels8, const QString& path, int quality, DicomError* error) {
    if (pixels8.empty() || pixels8.format == PixelData::Format::Gray16) {
        SetErrorText(error, QStringLiteral("no 8-bit pixels to write as JPEG"),
                     DicomFailure::Unsupported);
        return false;
    }
    auto job = std::make_unique<EncodeJob>();
    job->pixels = &pixels8;
    // Quality 0 becomes 1 and 150 becomes 100.
    job->quality = std::clamp(quality, 1, 100);
    const bool encoded = RunEncode(*job);
    QByteArray data;
    if (encoded)
        data = QByteArray(reinterpret_cast<const char*>(job->buffer),
                          static_cast<qsizetype>(job->size));
    // libjpeg got this memory from malloc, so it is released with free, after data has taken its
    // copy.
    std::free(job->buffer);
    if (!encoded) {
        SetErrorText(error, QStringLiteral("JPEG: ") + QString::fromLatin1(job->errors.message),
                     DicomFailure::OutOfMemory);
        return false;
    }
    QString reason;
    // The path is touched only once the whole stream has been encoded, so an encoding failure
    // leaves an existing file alone.
    if (!WriteBytesAtomically(path, data, &reason)) {
        SetErrorText(error, QStringLiteral("cannot write %1: %2").arg(path, reason),
                     DicomFailure::CannotWrite);
        return false;
    }
    return true;
}

} // namespace torvelle

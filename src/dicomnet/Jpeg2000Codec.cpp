// The JPEG 2000 decoder: the fragments of a frame gathered, checked against the data set's own
// header before OpenJPEG allocates anything, and decoded into the uncompressed layout.
#include "Jpeg2000Codec.h"

#include <algorithm>
#include <cstring>
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dccodec.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcerror.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcvrpobw.h>
#include <memory>
#include <openjpeg.h>
#include <string>
#include <vector>

namespace torvelle {

namespace {

// Each failure built here carries the same module and code, 1200, so the text alone tells one from
// another.
OFCondition Failure(const char* text) {
    return makeOFCondition(OFM_dcmdata, 1200, OF_error, text);
}

// Filled by ReadLayout from the data set and used from then on as the measure of the codestream:
// DecodeCodestream compares the picture with it and places the samples by it.
struct Layout {
    Uint16 rows = 0;
    Uint16 columns = 0;
    Uint16 samples = 1;
    Uint16 bitsAllocated = 0;
    Uint32 frames = 1;
    OFString photometric;

    // Size of one uncompressed frame without padding: 512 rows of 512 columns, 1 sample and 16
    // bits give 512 * 512 * 1 * 2 = 524288 bytes. ReadLayout has let through 8 or 16 bits at this
    // point, so the division by 8 leaves no remainder.
    Uint32 frameBytes() const { return Uint32(rows) * columns * samples * (bitsAllocated / 8); }
};

// The results of the single lookups are not looked at; the check at the end decides. It wants rows
// and columns above zero, 1 or 3 samples and 8 or 16 bits allocated, which the buffer arithmetic
// below relies on. The photometric interpretation is read but not checked.
bool ReadLayout(DcmItem& dataset, Layout& layout) {
    dataset.findAndGetUint16(DCM_Rows, layout.rows);
    dataset.findAndGetUint16(DCM_Columns, layout.columns);
    dataset.findAndGetUint16(DCM_SamplesPerPixel, layout.samples);
    dataset.findAndGetUint16(DCM_BitsAllocated, layout.bitsAllocated);
    dataset.findAndGetOFString(DCM_PhotometricInterpretation, layout.photometric);
    Sint32 frames = 1;
    // A number of frames that is missing, unreadable, zero or negative counts as a single frame.
    if (dataset.findAndGetSint32(DCM_NumberOfFrames, frames).good() && frames > 0)
        layout.frames = Uint32(frames);
    return layout.rows > 0 && layout.columns > 0 && (layout.samples == 1 || layout.samples == 3) &&
           (layout.bitsAllocated == 8 || layout.bitsAllocated == 16);
}

// The colour a decoded frame is in: OpenJPEG undoes the reversible and irreversible component
// transforms itself, so those frames come out as RGB.
OFString DecodedColourModel(const OFString& photometric) {
    // Other values pass unchanged, so MONOCHROME2 stays MONOCHROME2. The three places that report
    // a colour model go through here and therefore agree.
    if (photometric == "YBR_RCT" || photometric == "YBR_ICT")
        return "RGB";
    return photometric;
}

// True for a fragment that begins with the bytes FF 4F or with the eight bytes of kJp2. The length
// is tested before the bytes are touched, so a null, empty or very short fragment is simply no
// start.
bool OpensCodestream(const Uint8* data, Uint32 length) {
    static const Uint8 kJp2[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' '};
    return data && length >= 2 &&
           ((data[0] == 0xFF && data[1] == 0x4F) ||
            (length >= 8 && std::memcmp(data, kJp2, sizeof kJp2) == 0));
}

// A view into a pixel item's value. It owns nothing, so the sequence must keep its items while a
// list of these is in use.
struct Fragment {
    const Uint8* data = nullptr;
    Uint32 length = 0;
};

std::vector<Fragment> Fragments(DcmPixelSequence& sequence) {
    std::vector<Fragment> list;
    // Item 0 of a pixel sequence is the basic offset table, not picture data, so the fragments
    // begin at 1. The table itself is not consulted; FrameStarts finds the frames from the
    // fragments.
    for (unsigned long i = 1; i < sequence.card(); ++i) {
        DcmPixelItem* item = nullptr;
        Uint8* data = nullptr;
        // One item that cannot be read empties the whole list. A gap would shift the later
        // fragments to the wrong frames; with an empty list FrameBytes fails instead.
        if (sequence.getItem(item, i).bad() || !item || item->getUint8Array(data).bad())
            return {};
        list.push_back({data, item->getLength()});
    }
    return list;
}

// Index of the first fragment of each frame: one frame takes all; as many fragments as frames
// take one each; otherwise a frame starts at each fragment that opens a codestream.
std::vector<size_t> FrameStarts(const std::vector<Fragment>& fragments, Uint32 frames) {
    std::vector<size_t> starts;
    if (frames == 1 || fragments.size() == frames) {
        // Both simple cases share this loop. One frame in 4 fragments gives {0}, and FrameBytes
        // then runs on to the last fragment; 3 frames in 3 fragments give {0, 1, 2}. Without
        // fragments the list stays empty.
        for (size_t i = 0; i < frames && i < fragments.size(); ++i)
            starts.push_back(i);
        return starts;
    }
    // With 2 frames in 5 fragments, where numbers 0 and 3 open a codestream, the result is {0, 3}.
    // The number of starts is not compared with the number of frames here; a frame without a start
    // fails in FrameBytes.
    for (size_t i = 0; i < fragments.size(); ++i)
        if (OpensCodestream(fragments[i].data, fragments[i].length))
            starts.push_back(i);
    return starts;
}

bool FrameBytes(DcmPixelSequence& sequence, Uint32 frames, Uint32 frame, std::vector<Uint8>& out) {
    // The fragments are listed anew on each call, so the codec holds no state between frames, at
    // the price of walking the sequence once per frame.
    const std::vector<Fragment> fragments = Fragments(sequence);
    const std::vector<size_t> starts = FrameStarts(fragments, frames);
    if (frame >= starts.size())
        return false;
    // A frame ends where the next one starts, and the last takes what remains: starts {0, 3} among
    // 5 fragments give fragments 0 to 2 to frame 0 and 3 to 4 to frame 1.
    const size_t end = frame + 1 < starts.size() ? starts[frame + 1] : fragments.size();
    out.clear();
    // The fragments are joined into one block because the stream callbacks read from a single
    // contiguous range.
    for (size_t i = starts[frame]; i < end; ++i)
        out.insert(out.end(), fragments[i].data, fragments[i].data + fragments[i].length);
    return !out.empty();
}

// Borrows the bytes of one frame. The position stays between 0 and size; ReadStream subtracts it
// from size without a check, so SkipStream and SeekStream must keep to that range.
struct MemoryStream {
    const Uint8* data;
    size_t size;
    size_t position = 0;
};

OPJ_SIZE_T ReadStream(void* buffer, OPJ_SIZE_T count, void* user) {
    auto* stream = static_cast<MemoryStream*>(user);
    const size_t left = stream->size - stream->position;
    // OpenJPEG takes the value -1, cast to its unsigned size type, as the end of the stream. A
    // read near the end is merely short: with 10 bytes left and 64 wanted, 10 are copied and 10
    // returned.
    if (left == 0)
        return static_cast<OPJ_SIZE_T>(-1);
    const size_t n = std::min<size_t>(count, left);
    std::memcpy(buffer, stream->data + stream->position, n);
    stream->position += n;
    return n;
}

OPJ_OFF_T SkipStream(OPJ_OFF_T count, void* user) {
    auto* stream = static_cast<MemoryStream*>(user);
    // Movement is cut at both ends of the data and the distance really moved is returned: at
    // position 5, a skip of -20 moves to 0 and returns -5.
    if (count < 0)
        count = -std::min<OPJ_OFF_T>(-count, OPJ_OFF_T(stream->position));
    else
        count = std::min<OPJ_OFF_T>(count, OPJ_OFF_T(stream->size - stream->position));
    stream->position = size_t(OPJ_OFF_T(stream->position) + count);
    return count;
}

OPJ_BOOL SeekStream(OPJ_OFF_T position, void* user) {
    auto* stream = static_cast<MemoryStream*>(user);
    // A position equal to the size is valid; the next read then reports the end. A refused seek
    // leaves the position where it was.
    if (position < 0 || size_t(position) > stream->size)
        return OPJ_FALSE;
    stream->position = size_t(position);
    return OPJ_TRUE;
}

void KeepMessage(const char* message, void* user) {
    auto* text = static_cast<std::string*>(user);
    // The first error is kept and later ones are dropped, as they tend to follow from it. Since
    // the text starts empty, it also shows whether an error was reported.
    if (text->empty() && message)
        *text = message;
}

void IgnoreMessage(const char*, void*) {}

// Owns the three OpenJPEG objects of one decode, so that DecodeCodestream can return at any step.
// The pointers start null and those still null are passed over. It must not be copied, or the
// objects would be freed twice.
struct OpenJpeg {
    opj_codec_t* codec = nullptr;
    opj_stream_t* stream = nullptr;
    opj_image_t* image = nullptr;
    ~OpenJpeg() {
        if (image)
            opj_image_destroy(image);
        if (stream)
            opj_stream_destroy(stream);
        if (codec)
            opj_destroy_codec(codec);
    }
};

// Decodes one codestream into buffer in the uncompressed layout: samples interleaved, 8 or 16
// bits a sample in the host's order.
OFCondition DecodeCodestream(const std::vector<Uint8>& bytes, const Layout& layout, Uint8* buffer) {
    // Declared before the OpenJpeg object and so destroyed after it: the stream holds this address
    // for as long as it lives.
    MemoryStream memory{bytes.data(), bytes.size()};
    OpenJpeg j;
    // Two bytes are enough to choose between the boxed form and a bare codestream. What is neither
    // goes to the codestream decoder, where reading the header fails.
    const bool jp2 = bytes.size() >= 8 && bytes[0] == 0 && bytes[4] == 'j';
    j.codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    j.stream = opj_stream_create(64 * 1024, OPJ_TRUE);
    if (!j.codec || !j.stream)
        return EC_MemoryExhausted;
    std::string message;
    opj_set_error_handler(j.codec, KeepMessage, &message);
    opj_set_warning_handler(j.codec, IgnoreMessage, nullptr);
    opj_set_info_handler(j.codec, IgnoreMessage, nullptr);
    // No function to free the user data is given, because the bytes belong to the caller's vector.
    // The length set next tells OpenJPEG how much data there is.
    opj_stream_set_user_data(j.stream, &memory, nullptr);
    opj_stream_set_user_data_length(j.stream, memory.size);
    opj_stream_set_read_function(j.stream, ReadStream);
    opj_stream_set_skip_function(j.stream, SkipStream);
    opj_stream_set_seek_function(j.stream, SeekStream);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(j.codec, &parameters) || !opj_read_header(j.stream, j.codec, &j.image) ||
        !j.image)
        return Failure("JPEG 2000: the codestream header cannot be read");
    // The codestream must be the picture the header describes, before OpenJPEG allocates it.
    const opj_image_t& header = *j.image;
    // The order matters: the corners are unsigned, so a right edge left of the left one would wrap
    // to a huge width if subtracted first. A picture from x0 = 100 to x1 = 612 is 512 columns wide
    // and matches a data set with 512 columns.
    if (header.numcomps != layout.samples || header.x1 <= header.x0 || header.y1 <= header.y0 ||
        header.x1 - header.x0 != layout.columns || header.y1 - header.y0 != layout.rows)
        return Failure("JPEG 2000: the codestream does not match the image's rows, columns and "
                       "samples");
    // The copy loops below need one value per pixel in each component and values that fit the
    // allocated bits: 12 bits in 16 pass, 12 bits in 8 are refused.
    for (OPJ_UINT32 c = 0; c < header.numcomps; ++c)
        if (header.comps[c].dx != 1 || header.comps[c].dy != 1 ||
            header.comps[c].prec > layout.bitsAllocated || header.comps[c].prec == 0)
            return Failure("JPEG 2000: subsampled or too deep components are not supported");
    // Both calls must succeed, since the second finishes reading the codestream. The recorded
    // message is not passed on; it only decides between the two texts.
    if (!opj_decode(j.codec, j.stream, j.image) || !opj_end_decompress(j.codec, j.stream))
        return Failure(message.empty() ? "JPEG 2000: the codestream cannot be decoded"
                                       : "JPEG 2000: the codestream is damaged");
    const size_t pixels = size_t(layout.rows) * layout.columns;
    for (OPJ_UINT32 c = 0; c < j.image->numcomps; ++c) {
        const opj_image_comp_t& component = j.image->comps[c];
        // Checked again on the decoded components, because the loops below read exactly this many
        // values from each one.
        if (!component.data || size_t(component.w) * component.h != pixels)
            return Failure("JPEG 2000: a component decoded to the wrong size");
        if (layout.bitsAllocated == 8) {
            // Component c of pixel i goes to i * samples + c: with 3 samples, component 1 of pixel
            // 2 lands at 7. The cast keeps the low bits, here and in the 16-bit branch, so a
            // signed -1 is stored as 0xFF or 0xFFFF.
            for (size_t i = 0; i < pixels; ++i)
                buffer[i * layout.samples + c] = Uint8(component.data[i]);
        } else {
            auto* words = reinterpret_cast<Uint16*>(buffer);
            for (size_t i = 0; i < pixels; ++i)
                words[i * layout.samples + c] = Uint16(component.data[i]);
        }
    }
    return EC_Normal;
}

OFCondition DecodeFrameInto(DcmPixelSequence& sequence, const Layout& layout, Uint32 frame,
                            Uint8* buffer) {
    // The common path of decode and decodeFrame. The frame counts from 0, and the buffer must have
    // room for layout.frameBytes().
    std::vector<Uint8> bytes;
    if (!FrameBytes(sequence, layout.frames, frame, bytes))
        return Failure("JPEG 2000: the frame has no fragments");
    return DecodeCodestream(bytes, layout, buffer);
}

DcmItem* ItemOfPixelData(const DcmStack& objStack) {
    // Popping changes a stack and the caller's is const, so a copy is taken. The object below the
    // pixel data must be a data set or a sequence item; otherwise the result is null and decode
    // refuses.
    DcmStack stack(objStack);
    stack.pop(); // the pixel data element
    DcmObject* item = stack.pop();
    if (!item || (item->ident() != EVR_dataset && item->ident() != EVR_item))
        return nullptr;
    return static_cast<DcmItem*>(item);
}

// Carries no settings. DCMTK registers a codec together with a parameter object, and the decoder
// below ignores the one it is given.
class Jpeg2000Parameter : public DcmCodecParameter {
public:
    DcmCodecParameter* clone() const override { return new Jpeg2000Parameter(*this); }
    const char* className() const override { return "Jpeg2000Parameter"; }
};

// Has no members that change, so the single const instance made at registration serves every call.
// decode fills a whole multi-frame value, decodeFrame one frame in the caller's buffer.
class Jpeg2000Decoder : public DcmCodec {
public:
    OFCondition decode(const DcmRepresentationParameter*, DcmPixelSequence* sequence,
                       DcmPolymorphOBOW& uncompressed, const DcmCodecParameter*,
                       const DcmStack& objStack, OFBool& removeOldRep) const override {
        DcmItem* dataset = ItemOfPixelData(objStack);
        Layout layout;
        if (!sequence || !dataset || !ReadLayout(*dataset, layout))
            return EC_InvalidTag;
        // The leading 1ULL widens the product to 64 bits before the frames are multiplied in. 5000
        // frames of 524288 bytes make 2621440000, above the limit of 2147483632, and are refused
        // before memory is asked for.
        const unsigned long long total = 1ULL * layout.frameBytes() * layout.frames;
        if (total == 0 || total > 0x7FFFFFF0ULL)
            return Failure("JPEG 2000: the image is too big to decode whole");
        // A DICOM value has an even length, so an odd total gets one byte more: 3 rows of 5
        // columns at 8 bits are 15 bytes, stored as 16, that is 8 words. The added byte is set to
        // zero below.
        const Uint32 length = Uint32(total + (total & 1));
        Uint16* words = nullptr;
        OFCondition status = uncompressed.createUint16Array(length / 2, words);
        if (status.bad())
            return status;
        auto* bytes = reinterpret_cast<Uint8*>(words);
        if (length > total)
            bytes[length - 1] = 0;
        // Stops at the first frame that fails. The data set's own attributes are changed after
        // this loop, so a failed decode leaves them as they were.
        for (Uint32 frame = 0; frame < layout.frames && status.good(); ++frame)
            status = DecodeFrameInto(*sequence, layout, frame,
                                     bytes + size_t(frame) * layout.frameBytes());
        if (status.bad())
            return status;
        // The value was created as words; 8-bit samples are handed on as OB, while 16-bit ones
        // keep the word form.
        if (layout.bitsAllocated == 8)
            uncompressed.setVR(EVR_OB);
        // DecodeCodestream interleaves the samples, so the planar configuration has to say 0
        // whatever the compressed image said.
        if (layout.samples == 3)
            dataset->putAndInsertUint16(DCM_PlanarConfiguration, 0);
        dataset->putAndInsertString(DCM_PhotometricInterpretation,
                                    DecodedColourModel(layout.photometric).c_str());
        // Tells DCMTK that the compressed representation may stay beside the new one.
        removeOldRep = OFFalse;
        return EC_Normal;
    }

    OFCondition decodeFrame(const DcmRepresentationParameter*, DcmPixelSequence* sequence,
                            const DcmCodecParameter*, DcmItem* dataset, Uint32 frameNo,
                            Uint32& startFragment, void* buffer, Uint32 bufSize,
                            OFString& colourModel) const override {
        Layout layout;
        if (!sequence || !dataset || !buffer || !ReadLayout(*dataset, layout))
            return EC_InvalidTag;
        // Frames count from 0 here, so a movie of 10 frames accepts 0 to 9. A buffer even one byte
        // short is refused before decoding begins.
        if (frameNo >= layout.frames || bufSize < layout.frameBytes())
            return EC_IllegalCall;
        const OFCondition status =
            DecodeFrameInto(*sequence, layout, frameNo, static_cast<Uint8*>(buffer));
        // The outputs are set on success; after a failure they keep the caller's values.
        if (status.good()) {
            colourModel = DecodedColourModel(layout.photometric);
            startFragment = 0; // the frames are found afresh each time
        }
        return status;
    }

    OFCondition encode(const Uint16*, const Uint32, const DcmRepresentationParameter*,
                       DcmPixelSequence*&, const DcmCodecParameter*, DcmStack&,
                       OFBool&) const override {
        return EC_IllegalCall; // decoding only
    }

    OFCondition encode(const E_TransferSyntax, const DcmRepresentationParameter*, DcmPixelSequence*,
                       const DcmRepresentationParameter*, DcmPixelSequence*&,
                       const DcmCodecParameter*, DcmStack&, OFBool&) const override {
        return EC_IllegalCall;
    }

    // Offers the way from the two JPEG 2000 syntaxes to an unencapsulated one and nothing else,
    // which matches the encode overloads that refuse.
    OFBool canChangeCoding(const E_TransferSyntax oldRepType,
                           const E_TransferSyntax newRepType) const override {
        return (oldRepType == EXS_JPEG2000LosslessOnly || oldRepType == EXS_JPEG2000) &&
               !DcmXfer(newRepType).isEncapsulated();
    }

    // Answers from the data set without decoding a frame. It uses the same mapping as decodeFrame,
    // so the two give the same colour model; a missing photometric interpretation is an error
    // here.
    OFCondition determineDecompressedColorModel(const DcmRepresentationParameter*,
                                                DcmPixelSequence*, const DcmCodecParameter*,
                                                DcmItem* dataset,
                                                OFString& colourModel) const override {
        OFString photometric;
        if (!dataset ||
            dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric).bad())
            return EC_IllegalCall;
        colourModel = DecodedColourModel(photometric);
        return EC_Normal;
    }
};

} // namespace

void RegisterJpeg2000Decoder() {
    // Registered for the life of the process, as DCMTK's own codecs are.
    static const Jpeg2000Decoder decoder;
    static const Jpeg2000Parameter parameter;
    // DCMTK's codec list keeps these two addresses and makes no copies, which is why both objects
    // are static.
    DcmCodecList::registerCodec(&decoder, nullptr, &parameter);
}

} // namespace torvelle

// The structure walk: iterative, so that the walk itself cannot overflow the stack.
#include "dicomnet/DicomStructure.h"

#include <algorithm>
#include <cstring>
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctag.h>
#include <vector>
#include <zlib.h>

namespace torvelle {

namespace {

// Walks the bytes of a DICOM file and returns the first structural problem as text, or an empty
// string when the walk reaches the end cleanly. CheckDicomStructure reads the file meta group to
// pick the encoding, inflates a deflated data set first, and hands the rest to CheckDataset. That
// walk holds the open sequences and items on an explicit stack, reads headers through Reader and
// steps over values without looking at them. If an explicit walk fails, the data set may be walked
// a second time as implicit VR.
constexpr std::uint32_t kUndefined = 0xFFFFFFFFu;
// A deflated data set is checked inflated; the largest image and its header fit in this.
constexpr std::size_t kMaxInflatedBytes = std::size_t(1100) * 1024 * 1024;

// Reads integers in the byte order of the data set. It does no bounds checks: callers first make
// sure that the 8 or 12 header bytes lie inside the buffer.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    bool bigEndian = false;

    // In little endian the bytes E0 7F give 0xE0 | 0x7F << 8 = 0x7FE0.
    std::uint16_t u16(std::size_t at) const {
        return bigEndian ? static_cast<std::uint16_t>(data[at] << 8 | data[at + 1])
                         : static_cast<std::uint16_t>(data[at] | data[at + 1] << 8);
    }
    // Bytes are widened to unsigned before the shift; a plain byte is promoted to int, and 0x80 or
    // more shifted by 24 would not fit in it.
    std::uint32_t u32(std::size_t at) const {
        return bigEndian ? (std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 |
                            std::uint32_t(data[at + 2]) << 8 | data[at + 3])
                         : (std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8 |
                            std::uint32_t(data[at + 2]) << 16 | std::uint32_t(data[at + 3]) << 24);
    }
};

// These VRs have two reserved bytes and a 32-bit length after the VR, so their header takes 12
// bytes; the others have a 16-bit length in an 8-byte header.
bool IsLongVr(const char* vr) {
    static const char* const kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                        "SV", "UC", "UN", "UR", "UT", "UV"};
    for (const char* l : kLong)
        if (vr[0] == l[0] && vr[1] == l[1])
            return true;
    return false;
}

// Tests only for two capital letters, not for a known VR. In implicit VR the same two bytes are
// the low half of the length, which is how the encodings are told apart.
bool IsVrText(const std::uint8_t* p) {
    return p[0] >= 'A' && p[0] <= 'Z' && p[1] >= 'A' && p[1] <= 'Z';
}

// One open level of the walk. A level with a known end closes when the position reaches it; one
// with end SIZE_MAX closes only at its delimiter.
struct Container {
    std::size_t end;           // exclusive; SIZE_MAX while the length is undefined
    bool sequence;             // a sequence (holds items) or an item/data set (holds elements)
    bool implicit;             // element encoding inside
    bool fragments = false;    // encapsulated pixel data: items hold bytes, not elements
    std::uint32_t lastTag = 0; // of the last element of a data set or item
    bool empty = true;         // no element yet
};

QString TagText(std::uint32_t tag) {
    return QStringLiteral("(%1,%2)")
        .arg(tag >> 16, 4, 16, QLatin1Char('0'))
        .arg(tag & 0xFFFF, 4, 16, QLatin1Char('0'));
}

// The walk over a data set of explicit or implicit VR from pos to size.
QString CheckDataset(const std::uint8_t* data, std::size_t size, std::size_t pos,
                     bool implicitDataset, bool bigEndianDataset) {
    Reader reader{data, size};
    reader.bigEndian = bigEndianDataset;
    // The data set itself is the bottom entry. Its end is known, so no delimiter can close it, and
    // the walk finishes when it is the only entry left.
    std::vector<Container> stack{{size, false, implicitDataset}};
    int depth = 0;
    int elements = 0;
    while (true) {
        Container& top = stack.back();
        // A level of undefined length is bounded by the file alone, not by the level around it.
        const std::size_t limit = top.end == SIZE_MAX ? size : top.end;
        if (pos >= limit) {
            // Values are checked against their own level, so this catches an undefined-length
            // child that ran beyond the known end of its parent, seen once the child is closed.
            if (pos > limit)
                return QStringLiteral("an element runs past the end of its item");
            if (stack.size() == 1)
                break;
            if (top.end == SIZE_MAX)
                return QStringLiteral("the file ends inside a sequence");
            // Only sequences count towards the depth, so closing an item leaves it unchanged.
            if (top.sequence)
                --depth;
            stack.pop_back();
            continue;
        }
        if (pos + 8 > limit)
            return QStringLiteral("the file ends inside an element");
        const std::uint16_t group = reader.u16(pos);
        const std::uint16_t element = reader.u16(pos + 2);
        // Items and delimiters carry no VR even in explicit encoding: always a 4-byte tag and a
        // 4-byte length.
        if (group == 0xFFFE) {
            const std::uint32_t length = reader.u32(pos + 4);
            pos += 8;
            if (element == 0xE000) {
                if (!top.sequence)
                    return QStringLiteral("an item outside a sequence");
                if (length == kUndefined) {
                    if (top.fragments)
                        return QStringLiteral("a pixel fragment of undefined length");
                    stack.push_back({SIZE_MAX, false, top.implicit});
                } else {
                    if (pos + length > limit)
                        return QStringLiteral("an item runs past the end of its sequence");
                    // A fragment holds compressed bytes, so it is skipped whole; an ordinary item
                    // is opened, and its elements start right here.
                    if (top.fragments)
                        pos += length;
                    else
                        stack.push_back({pos + length, false, top.implicit});
                }
                continue;
            }
            if (element == 0xE00D) {
                // An item delimiter may only close an item of undefined length.
                if (top.sequence || top.end != SIZE_MAX || stack.size() == 1)
                    return QStringLiteral("an item delimiter out of place");
                stack.pop_back();
                continue;
            }
            if (element == 0xE0DD) {
                if (!top.sequence || top.end != SIZE_MAX)
                    return QStringLiteral("a sequence delimiter out of place");
                stack.pop_back();
                --depth;
                continue;
            }
            return QStringLiteral("an unknown delimitation element");
        }
        if (top.sequence) {
            // Fragments of encapsulated pixel data are items too; anything else is damage.
            return QStringLiteral("an element directly inside a sequence");
        }
        const std::uint32_t tag = std::uint32_t(group) << 16 | element;
        // Tags must rise strictly within one level, so a duplicate is refused too. The empty flag
        // lets the first element through whatever its tag, as lastTag starts at 0.
        if (!top.empty && tag <= top.lastTag)
            return QStringLiteral("element %1 follows %2: out of order")
                .arg(TagText(tag), TagText(top.lastTag));
        top.lastTag = tag;
        top.empty = false;
        // Counted over all nesting levels together, not per item.
        if (++elements > kMaxElements)
            return QStringLiteral("more than %1 elements").arg(kMaxElements);
        std::size_t header = 8;
        std::uint32_t length = 0;
        bool isSequence = false;
        bool contentImplicit = top.implicit;
        bool fragments = false;
        if (top.implicit) {
            length = reader.u32(pos + 4);
            // Implicit VR states no type, so the dictionary tells which elements of known length
            // are sequences; undefined length is taken as a sequence in any case.
            const DcmTag tag(group, element);
            isSequence = tag.getEVR() == EVR_SQ || length == kUndefined;
            // Compressed pixels of a data set written in implicit VR against its header.
            fragments = length == kUndefined && group == 0x7FE0 && element == 0x0010;
        } else {
            const char vr[2] = {static_cast<char>(data[pos + 4]), static_cast<char>(data[pos + 5])};
            if (!IsVrText(data + pos + 4))
                return QStringLiteral("an element without a value representation");
            if (IsLongVr(vr)) {
                if (pos + 12 > limit)
                    return QStringLiteral("the file ends inside an element");
                header = 12;
                length = reader.u32(pos + 8);
            } else {
                // At most 65535, so a short-form element can never match kUndefined.
                length = reader.u16(pos + 6);
            }
            isSequence = (vr[0] == 'S' && vr[1] == 'Q') || length == kUndefined;
            fragments = length == kUndefined && (vr[0] == 'O' || group == 0x7FE0);
            // An unknown element of undefined length holds an implicit-VR sequence.
            if (vr[0] == 'U' && vr[1] == 'N' && length == kUndefined)
                contentImplicit = true;
        }
        pos += header;
        if (isSequence) {
            if (fragments) {
                stack.push_back({SIZE_MAX, true, contentImplicit, true});
                ++depth;
                continue;
            }
            // Checked before the level is pushed, which bounds the nesting; exactly
            // kMaxSequenceDepth levels still pass.
            if (++depth > kMaxSequenceDepth)
                return QStringLiteral("sequences nest more than %1 deep").arg(kMaxSequenceDepth);
            if (length == kUndefined) {
                stack.push_back({SIZE_MAX, true, contentImplicit});
            } else {
                if (pos + length > limit)
                    return QStringLiteral("a sequence runs past the end of the file");
                stack.push_back({pos + length, true, contentImplicit});
            }
            continue;
        }
        if (pos + length > limit)
            return QStringLiteral("element (%1,%2) runs past the end of the file")
                .arg(group, 4, 16, QLatin1Char('0'))
                .arg(element, 4, 16, QLatin1Char('0'));
        pos += length;
    }
    return {};
}

// A deflated data set as the toolkit reads it: the raw deflate stream after the file meta
// information, inflated to at most limit bytes.
bool Inflate(const std::uint8_t* data, std::size_t size, std::size_t limit,
             std::vector<std::uint8_t>& out) {
    z_stream stream{};
    // Negative window bits tell zlib to expect raw deflate data without a zlib header or checksum.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return false;
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(size, 0x7FFFFFFF));
    // Starts at four times the input, at least 4096 bytes and at most limit: 1000 bytes of input
    // get 4096, 1 MiB gets 4 MiB.
    out.resize(std::min<std::size_t>(std::max<std::size_t>(size * 4, 4096), limit));
    int status = Z_OK;
    while (status == Z_OK) {
        // A full buffer doubles up to limit. At limit the loop stops with the status still Z_OK,
        // which counts as failure below.
        if (stream.total_out == out.size()) {
            if (out.size() >= limit)
                break;
            out.resize(std::min(limit, out.size() * 2));
        }
        // Set anew in each round, because the resize may have moved the buffer.
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
        status = inflate(&stream, Z_NO_FLUSH);
    }
    out.resize(stream.total_out);
    inflateEnd(&stream);
    // Only a stream that reached its end marker succeeds; truncated or damaged input ends with
    // another status.
    return status == Z_STREAM_END;
}

} // namespace

// For callers that need only the verdict; the facts are dropped.
QString CheckDicomStructure(const std::uint8_t* data, std::size_t size) {
    DicomStructureFacts facts;
    return CheckDicomStructure(data, size, facts);
}

// An empty result means no problem was found, which includes empty input. For a deflated data set
// the facts are left as the caller passed them, since offsets into the inflated copy mean nothing
// in the file.
QString CheckDicomStructure(const std::uint8_t* data, std::size_t size,
                            DicomStructureFacts& facts) {
    Reader reader{data, size};
    std::size_t pos = 0;
    bool implicitDataset = false;
    bool bigEndianDataset = false;
    bool deflated = false;
    // A 128-byte preamble and the prefix "DICM" come before the meta group. Without them the data
    // set is taken to start at byte 0.
    if (size >= 132 && std::memcmp(data + 128, "DICM", 4) == 0) {
        pos = 132;
        // The file meta group: always explicit VR little endian.
        while (pos + 8 <= size && reader.u16(pos) == 0x0002) {
            const std::uint16_t element = reader.u16(pos + 2);
            const char vr[2] = {static_cast<char>(data[pos + 4]), static_cast<char>(data[pos + 5])};
            std::size_t header = 8;
            std::uint32_t length = reader.u16(pos + 6);
            if (IsLongVr(vr)) {
                if (pos + 12 > size)
                    return QStringLiteral("the file meta information is truncated");
                header = 12;
                length = reader.u32(pos + 8);
            }
            if (length == kUndefined || pos + header + length > size)
                return QStringLiteral("the file meta information is truncated");
            if (element == 0x0010) {
                std::string uid(reinterpret_cast<const char*>(data + pos + header), length);
                // UIDs are padded to even length: "1.2.840.10008.1.2" has 17 characters and is
                // stored as 18, so it would not compare equal with its padding.
                while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' '))
                    uid.pop_back();
                // Any other transfer syntax, compressed ones included, keeps the default of
                // explicit VR little endian.
                if (uid == "1.2.840.10008.1.2")
                    implicitDataset = true;
                else if (uid == "1.2.840.10008.1.2.2")
                    bigEndianDataset = true;
                else if (uid == "1.2.840.10008.1.2.1.99")
                    deflated = true;
            }
            pos += header + length;
        }
    } else if (size >= 8) {
        // With no header to name the encoding, the first element decides: two capital letters
        // after its tag mean explicit VR.
        implicitDataset = !IsVrText(data + 4);
    }

    if (deflated) {
        std::vector<std::uint8_t> inflated;
        if (!Inflate(data + pos, size - pos, kMaxInflatedBytes, inflated))
            return QStringLiteral("the deflated data set does not inflate");
        return CheckDataset(inflated.data(), inflated.size(), 0, false, false);
    }
    // Set before the walk, so the caller has the offset even when a problem is returned.
    facts.datasetOffset = pos;
    const QString problem = CheckDataset(data, size, pos, implicitDataset, bigEndianDataset);
    // The first element without a value representation where the header promises one: the
    // data set may be implicit VR all the same.
    if (!problem.isEmpty() && !implicitDataset && !bigEndianDataset && pos + 8 <= size &&
        !IsVrText(data + pos + 4) && CheckDataset(data, size, pos, true, false).isEmpty()) {
        facts.implicitDespiteHeader = true;
        return {};
    }
    return problem;
}

} // namespace torvelle

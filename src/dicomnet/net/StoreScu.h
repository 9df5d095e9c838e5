// Sending images to an archive (C-STORE): many images over one association, one outcome per
// image. Plain synchronous calls, safe on a worker thread.
#pragma once

#include "dicomnet/DicomImage.h"
#include "dicomnet/net/NetResult.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace torvelle {

// One image to send: a stored file, read when its turn comes (the file is never written), or
// an image in memory. While the send runs the layer may convert the in-memory image's texts
// and pixel representation for the wire and puts them back before it returns; the caller must
// not use the image from another thread in the meantime.
struct StoreItem {
    QString path;
    std::shared_ptr<DicomImage> image;

    static StoreItem File(QString path) { return {std::move(path), nullptr}; }
    static StoreItem Memory(std::shared_ptr<DicomImage> image) { return {{}, std::move(image)}; }
};

// Why the association could not carry an image although it stood.
enum class StoreRefusal {
    None,
    SopClassNotAccepted,       // the peer takes no images of this SOP class
    TransferSyntaxNotAccepted, // the SOP class, but none of the offered transfer syntaxes
};

struct StoreOutcome {
    QString sopInstanceUid;
    QString sopClassUid;
    QString transferSyntax; // the image's own
    bool movie = false;
    StoreRefusal refusal = StoreRefusal::None;
    // When refused: the transfer syntaxes the image was offered in, best first.
    QStringList offeredSyntaxes;
    // What happened to this image: the peer's status and error comment when it answered, or
    // why it never got to answer (the association's failure for images not sent).
    NetResult result;
    // Only a success status counts as stored; a warning is reported, not counted.
    bool stored() const { return result.succeeded(); }
};

struct StoreReport {
    // Connecting, negotiating and releasing; a failure here is shared by the images not sent.
    NetResult association;
    // One per item, in the order given.
    std::vector<StoreOutcome> outcomes;
    int storedCount() const;
    int failedCount() const { return int(outcomes.size()) - storedCount(); }
};

// Called after each image on the sending thread: images done, images in all, the last outcome.
using StoreProgress = std::function<void(int done, int total, const StoreOutcome& last)>;

// Brings a stored file's image up to date just before it goes out (the image data update); it
// runs on a reading thread of the send, for one image at a time, and must not change the SOP
// class, instance or transfer syntax. Its failures are its own to log: the image goes as far
// as it got.
using StorePreparation = std::function<void(DicomImage& image)>;

// The uncompressed transfer syntaxes a still is offered in, best first, each in a context of
// its own.
QStringList StillTransferSyntaxes();

// Sends every item to the node over one association. A movie is offered only its own MPEG-2
// transfer syntax; a still image Explicit VR Little Endian and then Implicit VR Little
// Endian, and a compressed one first its own syntax (it is decoded when the peer takes only
// uncompressed). A node that cannot be reached costs one connect time-out for all items; the
// association is not opened again within the call. After a cancel the remaining items end as
// Cancelled. Stored files are read when their turn nears, the next few while the current one
// goes out, so a send of a thousand images holds a few of them in memory; with prepare each is
// read whole and brought up to date first, otherwise it goes as it is stored.
StoreReport StoreImages(const AssociationTarget& target, const std::vector<StoreItem>& items,
                        const CancelToken& cancel = {}, const StoreProgress& progress = {},
                        const StorePreparation& prepare = {});

} // namespace torvelle

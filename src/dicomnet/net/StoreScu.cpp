// C-STORE of many images over one association: negotiation per SOP class and syntax, the
// wire form of each image, and an outcome per image that keeps what the peer said.
#include "dicomnet/net/StoreScu.h"

#include "DicomImageData.h"
#include "dicomnet/DicomFiles.h"
#include "dicomnet/DicomStructure.h"
#include "dicomnet/MovieSyntax.h"
#include "dicomnet/net/Association.h"

#include <QFile>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <future>
#include <map>
#include <optional>

namespace torvelle {

QStringList StillTransferSyntaxes() {
    return {QString::fromLatin1(UID_LittleEndianExplicitTransferSyntax),
            QString::fromLatin1(UID_LittleEndianImplicitTransferSyntax)};
}

int StoreReport::storedCount() const {
    int count = 0;
    for (const StoreOutcome& outcome : outcomes)
        count += outcome.stored() ? 1 : 0;
    return count;
}

namespace {

// What negotiation needs to know of an image before the association opens.
struct ImageKind {
    std::string sopClass;
    std::string sopInstance;
    std::string transferSyntax;
    bool movie = false; // for the report: an MPEG-2 or H.264 stream or Modality "PV"
};

bool IsMovieStream(const std::string& syntax) {
    return IsMovieTransferSyntax(QString::fromStdString(syntax));
}

bool IsEncapsulated(const std::string& syntax) {
    return DcmXfer(syntax.c_str()).isEncapsulated();
}

ImageKind KindOf(const DicomImage& image) {
    return {image.sopClassUid().toStdString(), image.sopInstanceUid().toStdString(),
            image.transferSyntax().toStdString(), image.isMovie()};
}

// DCMTK's parser trusts declared lengths and recurses once per sequence level; a damaged file
// is turned away before it gets there.
bool CheckFileStructure(const QString& path, DicomError& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error.set(-1, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
        return false;
    }
    const qint64 size = file.size();
    uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
    const QByteArray copy = mapped ? QByteArray() : file.readAll();
    const QString problem =
        mapped ? CheckDicomStructure(mapped, std::size_t(size))
               : CheckDicomStructure(reinterpret_cast<const std::uint8_t*>(copy.constData()),
                                     std::size_t(copy.size()));
    if (mapped)
        file.unmap(mapped);
    if (!problem.isEmpty())
        error.set(-1, QStringLiteral("%1 is damaged: %2").arg(path, problem));
    return problem.isEmpty();
}

DicomError ReadError(const QString& path, const OFCondition& status) {
    DicomError error;
    error.set(int(status.code()),
              QStringLiteral("cannot read %1: %2").arg(path, QString::fromLatin1(status.text())));
    return error;
}

// A stored file as it goes out, like storescu sends it: every byte read now (the file may be
// replaced while the association runs), the texts in the character set the file has.
std::unique_ptr<DcmFileFormat> LoadFile(const QString& path, DicomError& error) {
    if (!CheckFileStructure(path, error))
        return nullptr;
    auto format = std::make_unique<DcmFileFormat>();
    const QByteArray local = QFile::encodeName(path);
    OFCondition status = format->loadFile(OFFilename(local.constData()));
    if (status.good())
        status = format->loadAllDataIntoMemory();
    if (status.bad()) {
        error = ReadError(path, status);
        return nullptr;
    }
    return format;
}

// Reads only the attributes before the pixels: the association must know every SOP class and
// syntax before the first image goes out, and reading all images up front would hold them all
// in memory at once.
std::optional<ImageKind> ScanFile(const QString& path, DicomError& error) {
    if (!CheckFileStructure(path, error))
        return std::nullopt;
    DcmFileFormat format;
    const QByteArray local = QFile::encodeName(path);
    const OFCondition status =
        format.loadFileUntilTag(OFFilename(local.constData()), EXS_Unknown, EGL_noChange, 4096,
                                ERM_autoDetect, DCM_PixelData);
    if (status.bad()) {
        error = ReadError(path, status);
        return std::nullopt;
    }
    DcmDataset& dataset = *format.getDataset();
    ImageKind kind;
    OFString value;
    dataset.findAndGetOFString(DCM_SOPClassUID, value);
    kind.sopClass = value.c_str();
    dataset.findAndGetOFString(DCM_SOPInstanceUID, value);
    kind.sopInstance = value.c_str();
    kind.transferSyntax = DcmXfer(dataset.getOriginalXfer()).getXferID();
    dataset.findAndGetOFString(DCM_Modality, value);
    kind.movie = IsMovieStream(kind.transferSyntax) || value == "PV";
    return kind;
}

// The proposed contexts, shared by the images of one SOP class and form, and for each image
// the contexts it may travel on, best first.
class ContextPlan {
public:
    void add(const ImageKind& kind) {
        std::vector<size_t> choices;
        if (IsMovieStream(kind.transferSyntax)) {
            // A movie cannot be recoded: only its own MPEG-2 or H.264 syntax.
            choices.push_back(context(kind.sopClass, {kind.transferSyntax}));
        } else {
            if (IsEncapsulated(kind.transferSyntax))
                choices.push_back(context(kind.sopClass, {kind.transferSyntax}));
            // Explicit VR Little Endian first: it is how every image is stored here, and some
            // archives take nothing else. Each syntax gets a context of its own, so the one we
            // prefer goes out whenever the archive takes it; in one shared context the archive
            // would choose.
            for (const QString& syntax : StillTransferSyntaxes())
                choices.push_back(context(kind.sopClass, {syntax.toStdString()}));
        }
        choices_.push_back(std::move(choices));
    }
    void skip() { choices_.emplace_back(); }
    const std::vector<ProposedContext>& contexts() const { return contexts_; }
    const std::vector<size_t>& choices(size_t item) const { return choices_[item]; }

private:
    size_t context(const std::string& sopClass, std::vector<std::string> syntaxes) {
        const auto key = std::make_pair(sopClass, syntaxes);
        if (const auto it = index_.find(key); it != index_.end())
            return it->second;
        contexts_.push_back({sopClass, std::move(syntaxes)});
        index_[key] = contexts_.size() - 1;
        return contexts_.size() - 1;
    }

    std::vector<ProposedContext> contexts_;
    std::vector<std::vector<size_t>> choices_;
    std::map<std::pair<std::string, std::vector<std::string>>, size_t> index_;
};

// Why no context of an image was accepted: the SOP class when every answer says so.
StoreRefusal RefusalOf(const Association& association, const std::vector<size_t>& choices) {
    bool allAbstract = !choices.empty();
    for (size_t choice : choices)
        allAbstract =
            allAbstract && association.answer(choice).result == ASC_P_ABSTRACTSYNTAXNOTSUPPORTED;
    return allAbstract ? StoreRefusal::SopClassNotAccepted
                       : StoreRefusal::TransferSyntaxNotAccepted;
}

// The image as it goes on the wire: texts in Latin-1 where they fit (archives that know only
// the default and Latin-1 sets still read them), pixels decoded when the peer took only an
// uncompressed syntax. Restores the in-memory form on destruction.
class WireForm {
public:
    // convertTexts: the data set holds its texts as UTF-8 (an image in memory); a stored file
    // keeps the set it was written in.
    WireForm(DcmDataset& dataset, E_TransferSyntax network, bool convertTexts) : dataset_(dataset) {
        own_ = dataset.getCurrentXfer();
        latin1_ = convertTexts && !DatasetNeedsUtf8(dataset) &&
                  dataset.convertCharacterSet("ISO_IR 100", 0).good();
        if (latin1_)
            dataset.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 100");
        if (!DcmXfer(network).isEncapsulated() && DcmXfer(own_).isEncapsulated()) {
            recoded_ = true;
            condition_ = dataset.chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
        }
        if (condition_.good() && !dataset.canWriteXfer(network))
            condition_ = EC_CannotChangeRepresentation;
    }
    ~WireForm() {
        if (latin1_)
            ConvertDatasetToUtf8(dataset_);
        if (recoded_) {
            dataset_.chooseRepresentation(own_, nullptr);
            dataset_.removeAllButCurrentRepresentations();
        }
    }
    WireForm(const WireForm&) = delete;
    WireForm& operator=(const WireForm&) = delete;
    const OFCondition& condition() const { return condition_; }

private:
    DcmDataset& dataset_;
    E_TransferSyntax own_ = EXS_Unknown;
    bool latin1_ = false;
    bool recoded_ = false;
    OFCondition condition_ = EC_Normal;
};

NetResult LocalFailure(const DicomError& error) {
    NetResult result;
    result.failure = NetFailure::LocalError;
    result.condition = error;
    return result;
}

NetResult StoreOne(Association& association, const ContextAnswer& context, const ImageKind& kind,
                   DcmDataset& dataset, bool inMemory) {
    const E_TransferSyntax network = DcmXfer(context.transferSyntax.c_str()).getXfer();
    WireForm wire(dataset, network, inMemory);
    if (wire.condition().bad()) {
        DicomError error = ToDicomError(wire.condition());
        error.description =
            QStringLiteral("cannot write the pixels as %1: %2")
                .arg(QString::fromLatin1(DcmXfer(network).getXferName()), error.description);
        return LocalFailure(error);
    }
    T_DIMSE_C_StoreRQ request{};
    request.MessageID = association.nextMessageId();
    OFStandard::strlcpy(request.AffectedSOPClassUID, kind.sopClass.c_str(),
                        sizeof request.AffectedSOPClassUID);
    OFStandard::strlcpy(request.AffectedSOPInstanceUID, kind.sopInstance.c_str(),
                        sizeof request.AffectedSOPInstanceUID);
    request.DataSetType = DIMSE_DATASET_PRESENT;
    request.Priority = DIMSE_PRIORITY_MEDIUM;
    DCMNET_INFO("Sending Store Request (MsgID "
                << request.MessageID << ", "
                << dcmSOPClassUIDToModality(kind.sopClass.c_str(), "OT") << ", " << kind.sopInstance
                << ")");
    T_DIMSE_C_StoreRSP response{};
    DcmDataset* statusDetail = nullptr;
    const OFCondition condition = DIMSE_storeUser(
        association.get(), context.id, &request, nullptr, &dataset, nullptr, nullptr,
        DIMSE_NONBLOCKING, association.dimseTimeout(), &response, &statusDetail);
    NetResult result = association.finish(condition, response.DimseStatus, statusDetail);
    delete statusDetail;
    if (result.answered())
        DCMNET_INFO("Received Store Response (" << DU_cstoreStatusString(response.DimseStatus)
                                                << ")");
    return result;
}

// What negotiation needs of every item; an item that cannot be read ends here with its
// outcome set.
ContextPlan PlanContexts(const std::vector<StoreItem>& items,
                         std::vector<std::optional<ImageKind>>& kinds, StoreReport& report) {
    ContextPlan plan;
    for (size_t i = 0; i < items.size(); ++i) {
        DicomError error;
        kinds[i] = items[i].image ? KindOf(*items[i].image) : ScanFile(items[i].path, error);
        if (kinds[i] && (kinds[i]->sopClass.empty() || kinds[i]->sopInstance.empty())) {
            error.set(-1, QStringLiteral("%1 has no SOP class or instance UID").arg(items[i].path));
            kinds[i].reset();
        }
        StoreOutcome& outcome = report.outcomes[i];
        if (!kinds[i]) {
            outcome.result = LocalFailure(error);
            plan.skip();
            continue;
        }
        outcome.sopClassUid = QString::fromStdString(kinds[i]->sopClass);
        outcome.sopInstanceUid = QString::fromStdString(kinds[i]->sopInstance);
        outcome.transferSyntax = QString::fromStdString(kinds[i]->transferSyntax);
        outcome.movie = kinds[i]->movie;
        plan.add(*kinds[i]);
    }
    return plan;
}

// A stored file read for its turn: as stored, or as an image brought up to date.
struct LoadedItem {
    std::unique_ptr<DcmFileFormat> file;
    std::unique_ptr<DicomImage> image;
    DicomError error;
};

LoadedItem LoadItem(const StoreItem& item, const StorePreparation& prepare) {
    LoadedItem loaded;
    if (item.image)
        return loaded;
    if (!prepare) {
        loaded.file = LoadFile(item.path, loaded.error);
        return loaded;
    }
    loaded.image = ReadDicomFile(item.path, loaded.error);
    if (loaded.image)
        prepare(*loaded.image);
    return loaded;
}

// Reads the next few stored files on threads of their own while the current one goes out:
// reading (parsing, checking, the update) takes longer than sending an image over loopback,
// so a few reads run side by side, and no more than kDepth + 1 images are in memory at a time.
class ReadAhead {
public:
    static constexpr size_t kDepth = 3;

    ReadAhead(const std::vector<StoreItem>& items, const StorePreparation& prepare)
        : items_(items), prepare_(prepare) {}
    // Item i, read now or taken from a read started before.
    LoadedItem take(size_t i) {
        if (const auto it = ahead_.find(i); it != ahead_.end()) {
            LoadedItem loaded = it->second.get();
            ahead_.erase(it);
            return loaded;
        }
        return LoadItem(items_[i], prepare_);
    }
    // Starts reading item i unless it is read already or enough reads run.
    void start(size_t i) {
        if (i >= items_.size() || items_[i].image || ahead_.count(i) || ahead_.size() >= kDepth)
            return;
        ahead_.emplace(
            i, std::async(std::launch::async, LoadItem, std::cref(items_[i]), std::cref(prepare_)));
    }

private:
    const std::vector<StoreItem>& items_;
    const StorePreparation& prepare_;
    std::map<size_t, std::future<LoadedItem>> ahead_;
};

// The first of an item's contexts that the peer took.
std::optional<ContextAnswer> AcceptedContext(const Association& association,
                                             const std::vector<size_t>& choices) {
    for (size_t choice : choices)
        if (association.answer(choice).id != 0)
            return association.answer(choice);
    return std::nullopt;
}

// One item over the open association, on the first of its contexts the peer took.
void SendItem(Association& association, const std::vector<size_t>& choices, const StoreItem& item,
              const ImageKind& kind, LoadedItem loaded, StoreOutcome& outcome) {
    const std::optional<ContextAnswer> accepted = AcceptedContext(association, choices);
    if (!accepted) {
        outcome.refusal = RefusalOf(association, choices);
        for (size_t choice : choices)
            for (const std::string& syntax : association.proposed(choice).transferSyntaxes)
                outcome.offeredSyntaxes << QString::fromStdString(syntax);
        outcome.result.failure = NetFailure::NotAccepted;
        return;
    }
    if (item.image)
        outcome.result = StoreOne(association, *accepted, kind, item.image->data().dataset(), true);
    else if (loaded.image)
        outcome.result =
            StoreOne(association, *accepted, kind, loaded.image->data().dataset(), true);
    else if (loaded.file)
        outcome.result = StoreOne(association, *accepted, kind, *loaded.file->getDataset(), false);
    else
        outcome.result = LocalFailure(loaded.error);
}

} // namespace

StoreReport StoreImages(const AssociationTarget& target, const std::vector<StoreItem>& items,
                        const CancelToken& cancel, const StoreProgress& progress,
                        const StorePreparation& prepare) {
    StoreReport report;
    report.outcomes.resize(items.size());
    std::vector<std::optional<ImageKind>> kinds(items.size());
    const ContextPlan plan = PlanContexts(items, kinds, report);
    auto finished = [&, done = 0](size_t i) mutable {
        ++done;
        if (progress)
            progress(done, int(items.size()), report.outcomes[i]);
    };

    Association association(target, cancel);
    if (!plan.contexts().empty())
        report.association = association.open(plan.contexts());
    // Whatever ended the association ends the images after it too: the node is not tried again
    // within this send.
    NetResult ended = report.association;
    ReadAhead reader(items, prepare);
    // The next item that will go out, to be read while the current one does.
    auto following = [&](size_t i) {
        for (size_t next = i + 1; next < items.size(); ++next)
            if (kinds[next] && AcceptedContext(association, plan.choices(next)))
                return next;
        return items.size();
    };
    for (size_t i = 0; i < items.size(); ++i) {
        StoreOutcome& outcome = report.outcomes[i];
        if (kinds[i] && cancel.requested()) {
            outcome.result.failure = NetFailure::Cancelled;
        } else if (kinds[i] && !association.isOpen()) {
            outcome.result = ended;
        } else if (kinds[i]) {
            LoadedItem loaded =
                AcceptedContext(association, plan.choices(i)) ? reader.take(i) : LoadedItem{};
            for (size_t next = following(i), n = 0; n < ReadAhead::kDepth && next < items.size();
                 next = following(next), ++n)
                reader.start(next);
            SendItem(association, plan.choices(i), items[i], *kinds[i], std::move(loaded), outcome);
            if (!association.isOpen() && outcome.result.failure != NetFailure::None)
                ended = outcome.result;
        }
        finished(i);
    }
    if (association.isOpen())
        report.association = association.release();
    else if (report.association.failure == NetFailure::None)
        report.association = ended;
    report.association.tlsPeer = association.tlsPeer();
    return report;
}

} // namespace torvelle

// Every menu entry and button of the main window as a typed command, and the registry through
// which the parts of the workstation take the commands they carry out.
#pragma once

#include <QObject>
#include <QStringList>
#include <array>
#include <functional>
#include <iterator>

class QAction;
class QPushButton;

namespace torvelle {

enum class Command {
    // File menu
    FileNewStudy,
    FileOpen,
    FileExportDicom,
    FileExportEmail,
    FilePrint,
    FileGrabFrame,
    FileStartRecording,
    FileStopRecording,
    FileSendImage,
    FileExit,
    // Image menu
    ImageFlipHorizontal,
    ImageFlipVertical,
    ImageRotateLeft,
    ImageRotateRight,
    ImageInvert,
    ImageZoomFit,
    ImageZoom100,
    ImageZoom150,
    ImageZoom200,
    ImageMagnify,
    ImageRegionOfInterest,
    ImagePlayMovie,
    ImageStopMovie,
    ImageRemove,
    // View menu
    ViewOptions,
    ViewWorklist,
    ViewDicomLog,
    // "?" menu
    InfoAbout,
    InfoHelp,
    // The strip's pop-up menu
    StripSelectAll,
    StripRemove,
    // Tool pane: General
    GeneralOpenImage,
    GeneralWorklist,
    GeneralExit,
    // Tool pane: Image Layout
    LayoutOnePanel,
    LayoutTwoPanels,
    LayoutFourPanels,
    // Tool pane: the capture buttons
    SonoGrabFrame,
    SonoStartRecording,
    SonoStopRecording,
    SonoLiveVideo,
    SonoSend,
    SonoFullScreen,
    // Tool pane: Image Tools
    ToolRotateLeft,
    ToolRotateRight,
    ToolZoomIn,
    ToolFlipHorizontal,
    ToolFlipVertical,
    ToolZoomOut,
    ToolPan,
    ToolRegionOfInterest,
    ToolMagnify,
    ToolInvert,
    ToolReset,
    ToolPrint,
    // Patient tab (the database tab carries out its own controls)
    PatientNew,
    PatientEdit,
    PatientNewStudy,
    PatientTest,
    PatientTakeShown,
    // Status bar: the Cancel of a send running in the background
    SendCancel,

    Count
};

enum class CommandControl { MenuEntry, Button };

struct CommandInfo {
    Command command;
    CommandControl control;
    const char* objectName; // the component's name, also its key in the language database
};

inline constexpr CommandInfo kCommands[] = {
    {Command::FileNewStudy, CommandControl::MenuEntry, "mnuFileNew"},
    {Command::FileOpen, CommandControl::MenuEntry, "mnuFileOpen"},
    {Command::FileExportDicom, CommandControl::MenuEntry, "mnuFileExportDicom"},
    {Command::FileExportEmail, CommandControl::MenuEntry, "mnuFileExportEmail"},
    {Command::FilePrint, CommandControl::MenuEntry, "mnuPrint"},
    {Command::FileGrabFrame, CommandControl::MenuEntry, "mnuXRay"},
    {Command::FileStartRecording, CommandControl::MenuEntry, "mnuStartRec"},
    {Command::FileStopRecording, CommandControl::MenuEntry, "mnuStopRec"},
    {Command::FileSendImage, CommandControl::MenuEntry, "mnuFileSend"},
    {Command::FileExit, CommandControl::MenuEntry, "mnuExit"},
    {Command::ImageFlipHorizontal, CommandControl::MenuEntry, "mnuHoriz"},
    {Command::ImageFlipVertical, CommandControl::MenuEntry, "mnuVert"},
    {Command::ImageRotateLeft, CommandControl::MenuEntry, "mnuLeft"},
    {Command::ImageRotateRight, CommandControl::MenuEntry, "mnuRight"},
    {Command::ImageInvert, CommandControl::MenuEntry, "mnuInvert"},
    {Command::ImageZoomFit, CommandControl::MenuEntry, "mnuFit"},
    {Command::ImageZoom100, CommandControl::MenuEntry, "mnuZoom100"},
    {Command::ImageZoom150, CommandControl::MenuEntry, "mnuZoom150"},
    {Command::ImageZoom200, CommandControl::MenuEntry, "mnuZoom200"},
    {Command::ImageMagnify, CommandControl::MenuEntry, "mnuMag"},
    {Command::ImageRegionOfInterest, CommandControl::MenuEntry, "mnuRoi"},
    {Command::ImagePlayMovie, CommandControl::MenuEntry, "mnuPlay"},
    {Command::ImageStopMovie, CommandControl::MenuEntry, "mnuStop"},
    {Command::ImageRemove, CommandControl::MenuEntry, "mnuImageRemove"},
    {Command::ViewOptions, CommandControl::MenuEntry, "mnuOptions"},
    {Command::ViewWorklist, CommandControl::MenuEntry, "mnuWorklist"},
    {Command::ViewDicomLog, CommandControl::MenuEntry, "mnuLogging"},
    {Command::InfoAbout, CommandControl::MenuEntry, "mnuInfoAbout"},
    {Command::InfoHelp, CommandControl::MenuEntry, "mnuHelp"},
    {Command::StripSelectAll, CommandControl::MenuEntry, "mnuSelectAll"},
    {Command::StripRemove, CommandControl::MenuEntry, "PreviewPopupDelete"},
    {Command::GeneralOpenImage, CommandControl::Button, "cmdFile_0"},
    {Command::GeneralWorklist, CommandControl::Button, "cmdFile_1"},
    {Command::GeneralExit, CommandControl::Button, "cmdFile_2"},
    {Command::LayoutOnePanel, CommandControl::Button, "cmdImgl_0"},
    {Command::LayoutTwoPanels, CommandControl::Button, "cmdImgl_1"},
    {Command::LayoutFourPanels, CommandControl::Button, "cmdImgl_2"},
    {Command::SonoGrabFrame, CommandControl::Button, "cmdSono_0"},
    {Command::SonoStartRecording, CommandControl::Button, "cmdSono_1"},
    {Command::SonoStopRecording, CommandControl::Button, "cmdSono_2"},
    {Command::SonoLiveVideo, CommandControl::Button, "cmdSono_3"},
    {Command::SonoSend, CommandControl::Button, "cmdSono_4"},
    {Command::SonoFullScreen, CommandControl::Button, "cmdSono_5"},
    {Command::ToolRotateLeft, CommandControl::Button, "cmdImgT_0"},
    {Command::ToolRotateRight, CommandControl::Button, "cmdImgT_1"},
    {Command::ToolZoomIn, CommandControl::Button, "cmdImgT_2"},
    {Command::ToolFlipHorizontal, CommandControl::Button, "cmdImgT_3"},
    {Command::ToolFlipVertical, CommandControl::Button, "cmdImgT_4"},
    {Command::ToolZoomOut, CommandControl::Button, "cmdImgT_5"},
    {Command::ToolPan, CommandControl::Button, "cmdImgT_6"},
    {Command::ToolRegionOfInterest, CommandControl::Button, "cmdImgT_7"},
    {Command::ToolMagnify, CommandControl::Button, "cmdImgT_8"},
    {Command::ToolInvert, CommandControl::Button, "cmdImgT_9"},
    {Command::ToolReset, CommandControl::Button, "cmdImgT_10"},
    {Command::ToolPrint, CommandControl::Button, "cmdImgT_11"},
    {Command::PatientNew, CommandControl::Button, "cmdNewPatient"},
    {Command::PatientEdit, CommandControl::Button, "cmdEditPatient"},
    {Command::PatientNewStudy, CommandControl::Button, "cmdNewStudy"},
    {Command::PatientTest, CommandControl::Button, "cmdTestPatient"},
    {Command::PatientTakeShown, CommandControl::Button, "cmdTakeShownPatient"},
    {Command::SendCancel, CommandControl::Button, "cmdCancelSend"},
};

inline constexpr int kCommandCount = int(Command::Count);

// A command added to the enum without its row, or rows out of order, stop the build here.
constexpr bool CommandTableIsComplete() {
    if (std::size(kCommands) != std::size_t(kCommandCount))
        return false;
    for (int i = 0; i < kCommandCount; ++i)
        if (kCommands[i].command != Command(i))
            return false;
    return true;
}
static_assert(CommandTableIsComplete(), "every Command has one row of kCommands, in enum order");

constexpr const CommandInfo& InfoOf(Command command) {
    return kCommands[int(command)];
}

class CommandRegistry : public QObject {
    Q_OBJECT
public:
    explicit CommandRegistry(QObject* parent = nullptr);

    // The window hands in the control it made for each command.
    void add(Command command, QAction* action);
    void add(Command command, QPushButton* button);

    QAction* action(Command command) const;
    QPushButton* button(Command command) const;
    QObject* control(Command command) const { return controls_[std::size_t(command)]; }

    // Connects the command to what carries it out (run as long as receiver lives) and enables
    // it. A command is taken by one part only.
    void bind(Command command, QObject* receiver, std::function<void()> handler);
    // For a part that connects a button itself: the button, enabled and counted as taken.
    QPushButton* claimButton(Command command);
    bool isBound(Command command) const { return bound_[std::size_t(command)]; }

    // Disables every command no part has taken, with the tooltip saying it is not there yet.
    void disableUnbound(const QString& notAvailableYet);
    QList<Command> unbound() const;

    // Faults of the composition: commands without a control, commands taken twice. Empty in a
    // sound build; the start-up logs them.
    const QStringList& faults() const { return faults_; }

private:
    bool take(Command command);

    std::array<QObject*, kCommandCount> controls_{};
    std::array<bool, kCommandCount> bound_{};
    QStringList faults_;
};

} // namespace torvelle

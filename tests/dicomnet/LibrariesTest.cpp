// The one set-up of DCMTK's loggers: quiet by default, yet open to the network log window's own
// appender, and not undone by a second call.
#include "dicomnet/DicomLibraries.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/appender.h>
#include <dcmtk/oflog/nullap.h>
#include <dcmtk/oflog/oflog.h>
#include <dcmtk/oflog/spi/logevent.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace log4 = dcmtk::log4cplus;

// What the network log window does with the toolkit's lines: keeps them.
class KeepingAppender : public log4::Appender {
public:
    explicit KeepingAppender(std::vector<std::string>& lines) : lines_(lines) {}
    ~KeepingAppender() override { destructorImpl(); }
    void close() override {}

protected:
    void append(const log4::spi::InternalLoggingEvent& event) override {
        lines_.push_back(event.getMessage().c_str());
    }

private:
    std::vector<std::string>& lines_;
};

} // namespace

TEST(DicomLibraries, TheToolkitsLogIsQuietUntilTheLogWindowAttachesItsAppender) {
    torvelle::SetUpDicomLibraries(); // as main() did already
    log4::Logger root = log4::Logger::getRoot();
    const log4::SharedAppenderPtrList quiet = root.getAllAppenders();
    ASSERT_EQ(quiet.size(), 1u);
    EXPECT_TRUE(dynamic_cast<log4::NullAppender*>(quiet.front().get()));
    OFLogger network = OFLog::getLogger("dcmtk.dcmnet");
    EXPECT_FALSE(network.isEnabledFor(OFLogger::WARN_LOG_LEVEL));

    std::vector<std::string> lines;
    log4::SharedAppenderPtr window(new KeepingAppender(lines));
    root.addAppender(window);
    root.setLogLevel(log4::INFO_LOG_LEVEL);
    torvelle::SetUpDicomLibraries(); // a second call leaves the window's appender in place
    OFLOG_INFO(network, "Association Request Acknowledged");
    OFLOG_DEBUG(network, "below the level the window shows");
    root.removeAppender(window);
    root.setLogLevel(log4::FATAL_LOG_LEVEL);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front(), "Association Request Acknowledged");
}

// The print client against real dcmprscp printers and, for what those do not show on demand, an
// in-process printer: what arrives, what is refused and how, and that silence ends in time.
#include "dicomnet/print/FilmPrint.h"

#include "PrintPeers.h"
#include "TestPrintPeer.h"
#include "support/LanguageDbFixture.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>

namespace torvelle {
namespace {

using test::DcmprscpPrinter;
using test::TestPrintPeer;

// A grey image whose pixels tell apart position and image: value (x + 3y + seed) mod 256.
FilmImage GreyImage(int columns, int rows, int seed) {
    FilmImage image;
    image.columns = columns;
    image.rows = rows;
    // The pixels are written by index below, so the buffer gets its full size first. With seed 9,
    // pixel (2, 1) becomes 2 + 3 + 9 = 14 while (1, 2) becomes 1 + 6 + 9 = 16, so swapped axes
    // show up in a comparison.
    image.pixels.resize(std::size_t(columns) * rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            image.pixels[std::size_t(y) * columns + x] = std::uint8_t((x + 3 * y + seed) % 256);
    return image;
}

// Pixels are interleaved as red, green, blue: pixel (1, 2) is 4, 10, 199. Red depends on x, green
// on y and blue falls as x rises, so mixed-up channels or axes change the bytes. At the sizes used
// here, up to 32 by 24, no value wraps.
FilmImage ColourImage(int columns, int rows) {
    FilmImage image;
    image.columns = columns;
    image.rows = rows;
    image.colour = true;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            image.pixels.push_back(std::uint8_t(x * 4));
            image.pixels.push_back(std::uint8_t(y * 5));
            image.pixels.push_back(std::uint8_t(200 - x));
        }
    return image;
}

// The job comes back without sheets and with the default film size and magnification; the tests
// add what they need before printing. The printer's port is handed over as text.
PrintJob Job(int port, const QString& calledAet, int columns, int rows) {
    PrintJob job;
    job.printer = {{calledAet, QStringLiteral("127.0.0.1"), QString::number(port)},
                   QStringLiteral("TORVELLE"),
                   {2, 2, 2}};
    job.columns = columns;
    job.rows = rows;
    return job;
}

PrintJob DcmprscpJob(const DcmprscpPrinter& printer, int columns, int rows) {
    return Job(printer.port(), QLatin1String(DcmprscpPrinter::kAet), columns, rows);
}

// Runs the print on a thread of its own and waits for it no longer than limit, so that a print
// that ignores its time-outs fails the test instead of hanging it.
std::optional<PrintResult> PrintWithin(const PrintJob& job, std::chrono::seconds limit,
                                       const CancelToken& cancel = {}) {
    // The lambda takes copies of the job and the token, so the printing thread does not depend on
    // the caller's objects.
    auto future = std::async(std::launch::async, [job, cancel] { return PrintFilms(job, cancel); });
    if (future.wait_for(limit) != std::future_status::ready)
        return std::nullopt;
    // The future is ready here, so get() does not wait; an exception thrown by PrintFilms would be
    // rethrown in the test's own thread.
    return future.get();
}

// The fixture holds no state. The tests start their own printers, so films and requests recorded
// for one test cannot be counted in another.
class FilmPrintTest : public ::testing::Test {};

// One film box to request, with the values the printer must report back. The format has to agree
// with the grid, columns first: 2 columns and 1 row make STANDARD\2,1.
struct FilmCase {
    int columns;
    int rows;
    const char* orientation;
    const char* filmSize;
    const char* magnification;
    const char* format;
};

TEST_F(FilmPrintTest, APermissivePrinterReceivesTheFilmBoxValuesAndEveryPixel) {
    DcmprscpPrinter printer(test::PermissivePrinter());
    ASSERT_TRUE(printer.started()) << printer.output().toStdString();
    const FilmCase cases[] = {
        {1, 1, "PORTRAIT", "8INX10IN", "NONE", "STANDARD\\1,1"},
        {2, 1, "PORTRAIT", "14INX17IN", "CUBIC", "STANDARD\\2,1"},
        {2, 1, "LANDSCAPE", "A4", "BILINEAR", "STANDARD\\2,1"},
        {2, 2, "PORTRAIT", "14INX17IN", "REPLICATE", "STANDARD\\2,2"},
    };
    // One printer serves all four cases and films() keeps the earlier ones, so each case checks
    // that the count grew by exactly one.
    std::size_t filmsBefore = 0;
    for (const FilmCase& c : cases) {
        SCOPED_TRACE(c.format);
        PrintJob job = DcmprscpJob(printer, c.columns, c.rows);
        job.filmSizeId = QLatin1String(c.filmSize);
        job.magnificationType = QLatin1String(c.magnification);
        FilmSheet sheet{QLatin1String(c.orientation), {}};
        // Size and seed both change with the index. The 2 by 2 case sends 40x30, 41x32, 42x34 and
        // 43x36 with seeds 0, 17, 34 and 51, so two exchanged images fail on their dimensions as
        // well as their pixels.
        for (int i = 0; i < c.columns * c.rows; ++i)
            sheet.images.push_back(GreyImage(40 + i, 30 + 2 * i, 17 * i));
        job.sheets.push_back(sheet);
        QStringList log;
        // The empty second argument is a token nobody cancels. The log callback writes to a local
        // list by reference, which outlives the call.
        const PrintResult result =
            PrintFilms(job, {}, [&log](const QString& line) { log << line; });
        ASSERT_TRUE(result.ok()) << result.description().toStdString();
        EXPECT_EQ(result.sheetsPrinted, 1);
        EXPECT_TRUE(log.contains(QStringLiteral("N-ACTION Basic Film Box (print): status 0000H")))
            << log.join('\n').toStdString();

        const std::vector<test::ReceivedFilm> films = printer.films();
        ASSERT_EQ(films.size(), filmsBefore + 1);
        filmsBefore = films.size();
        // The jobs run one after another, so the last film is taken to be the one just printed.
        const test::ReceivedFilm& film = films.back();
        EXPECT_EQ(film.imageDisplayFormat, QLatin1String(c.format));
        EXPECT_EQ(film.filmOrientation, QLatin1String(c.orientation));
        EXPECT_EQ(film.filmSizeId, QLatin1String(c.filmSize));
        EXPECT_EQ(film.magnificationType, QLatin1String(c.magnification));
        // This must be an ASSERT: the loop below indexes both lists by the same i and would run
        // past the end of a shorter film.
        ASSERT_EQ(film.images.size(), sheet.images.size());
        for (std::size_t i = 0; i < sheet.images.size(); ++i) {
            // Positions on the film count from 1 while the sheet's images count from 0, so image 0
            // belongs at position 1.
            EXPECT_EQ(film.images[i].position, int(i) + 1);
            EXPECT_EQ(film.images[i].columns, sheet.images[i].columns);
            EXPECT_EQ(film.images[i].rows, sheet.images[i].rows);
            EXPECT_EQ(film.images[i].pixels, sheet.images[i].pixels) << "image " << i;
        }
    }
}

TEST_F(FilmPrintTest, SeveralSheetsPrintAsFilmBoxesOfOneSession) {
    DcmprscpPrinter printer(test::PermissivePrinter());
    ASSERT_TRUE(printer.started());
    PrintJob job = DcmprscpJob(printer, 2, 1);
    job.sheets.push_back(
        {QStringLiteral("PORTRAIT"), {GreyImage(20, 20, 1), GreyImage(20, 20, 2)}});
    // This sheet fills one of the two places in the 2 by 1 grid. The film must then arrive with
    // one image, which is also what tells it from the first sheet's film below.
    job.sheets.push_back({QStringLiteral("LANDSCAPE"), {GreyImage(20, 20, 3)}});
    const PrintResult result = PrintFilms(job);
    ASSERT_TRUE(result.ok()) << result.description().toStdString();
    EXPECT_EQ(result.sheetsPrinted, 2);
    // A modifiable copy, since the two films may have to be swapped.
    auto films = printer.films();
    ASSERT_EQ(films.size(), 2u);
    // The two film boxes may be stored within the same instant: told apart by their content.
    if (films[0].images.size() == 1)
        std::swap(films[0], films[1]);
    EXPECT_EQ(films[0].filmOrientation, QStringLiteral("PORTRAIT"));
    EXPECT_EQ(films[0].images.size(), 2u);
    EXPECT_EQ(films[1].filmOrientation, QStringLiteral("LANDSCAPE"));
    ASSERT_EQ(films[1].images.size(), 1u);
    // Seed 3 was used for the second sheet alone, so equal pixels prove that its image did not
    // land on the other film.
    EXPECT_EQ(films[1].images[0].pixels, GreyImage(20, 20, 3).pixels);
}

TEST_F(FilmPrintTest, AColourPictureReachesAGreyScalePrinterAsItsGrey) {
    DcmprscpPrinter printer(test::PermissivePrinter());
    ASSERT_TRUE(printer.started());
    PrintJob job = DcmprscpJob(printer, 1, 1);
    // Kept as a separate copy, because its bytes are needed again to work out the expected grey
    // values.
    const FilmImage colour = ColourImage(32, 24);
    job.sheets.push_back({QStringLiteral("PORTRAIT"), {colour}});
    const PrintResult result = PrintFilms(job);
    ASSERT_TRUE(result.ok()) << result.description().toStdString();
    // The job succeeds although colour was lost; this flag is how the caller learns that the film
    // came out grey.
    EXPECT_FALSE(result.printedInColour);
    const auto films = printer.films();
    ASSERT_EQ(films.size(), 1u);
    ASSERT_EQ(films[0].images.size(), 1u);
    const test::ReceivedImage& received = films[0].images[0];
    EXPECT_EQ(received.photometric, QStringLiteral("MONOCHROME2"));
    // One byte per pixel is expected: 768 for 32 by 24, against 2304 in the colour source. The
    // loop relies on this size, as it reads three source bytes at 3 * i for every received byte.
    ASSERT_EQ(received.pixels.size(), 32u * 24u);
    for (std::size_t i = 0; i < received.pixels.size(); ++i)
        ASSERT_EQ(received.pixels[i],
                  GreyOf(colour.pixels[3 * i], colour.pixels[3 * i + 1], colour.pixels[3 * i + 2]))
            << "pixel " << i;
}

// A film box request the printer must turn down, with the text by which the result has to identify
// the cause.
struct RefusalCase {
    const char* name;
    int columns;
    int rows;
    const char* filmSize;
    const char* magnification;
    const char* refused; // what the result must name
};

TEST_F(FilmPrintTest, ARestrictivePrinterRefusesTheFilmBoxAndTheResultNamesTheValue) {
    DcmprscpPrinter printer(test::RestrictivePrinter());
    ASSERT_TRUE(printer.started());
    // Each row expects a different attribute to be blamed, in the form of its name followed by the
    // requested value in quotes. The job's other values must not take its place.
    const RefusalCase cases[] = {
        {"paper size", 1, 1, "A4", "CUBIC", "FilmSizeID \"A4\""},
        {"two panels", 2, 1, "8INX10IN", "CUBIC", "ImageDisplayFormat \"STANDARD\\2,1\""},
        {"magnification", 1, 1, "8INX10IN", "SINC", "MagnificationType \"SINC\""},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        PrintJob job = DcmprscpJob(printer, c.columns, c.rows);
        job.filmSizeId = QLatin1String(c.filmSize);
        job.magnificationType = QLatin1String(c.magnification);
        // One image is enough even for the two-panel case, since the refusal comes at the film
        // box, before any image box is filled.
        job.sheets.push_back({QStringLiteral("PORTRAIT"), {GreyImage(16, 16, 0)}});
        const PrintResult result = PrintFilms(job);
        EXPECT_FALSE(result.ok());
        // Together these checks separate a refusal from a lost connection: the printer answered,
        // there is a DICOM status, and the network condition stays 0. A silent printer gives the
        // reverse, a condition other than 0.
        EXPECT_EQ(result.step, PrintResult::Step::FilmBox);
        EXPECT_EQ(result.conditionCode, 0) << "a refusal is no broken association";
        EXPECT_TRUE(result.answered);
        EXPECT_EQ(result.status, 0x0106);
        // With an answer at hand, errorNumber() gives the DICOM status itself.
        EXPECT_EQ(result.errorNumber(), 0x0106);
        EXPECT_TRUE(result.refused.contains(QLatin1String(c.refused)))
            << result.refused.toStdString();
        EXPECT_TRUE(
            result.description().contains(QStringLiteral("0106H (Invalid attribute value)")))
            << result.description().toStdString();
        EXPECT_EQ(result.sheetsPrinted, 0);
    }
    // Checked after the loop, so it covers all three refused jobs at once.
    EXPECT_TRUE(printer.films().empty());

    // The refused jobs left nothing behind: the same printer takes a film it knows.
    PrintJob job = DcmprscpJob(printer, 1, 1);
    job.filmSizeId = QStringLiteral("14INX17IN");
    job.sheets.push_back({QStringLiteral("PORTRAIT"), {GreyImage(16, 16, 5)}});
    const PrintResult result = PrintFilms(job);
    ASSERT_TRUE(result.ok()) << result.description().toStdString();
    ASSERT_EQ(printer.films().size(), 1u);
    EXPECT_EQ(printer.films()[0].filmSizeId, QStringLiteral("14INX17IN"));
}

TEST_F(FilmPrintTest, AColourPrinterGetsColourImageBoxesByPlane) {
    // The default behaviour is used: the peer answers without any scripted failure and accepts
    // colour printing.
    TestPrintPeer peer({});
    ASSERT_TRUE(peer.started());
    PrintJob job = Job(peer.port(), QLatin1String(TestPrintPeer::kAet), 2, 1);
    const FilmImage colour = ColourImage(8, 6);
    const FilmImage grey = GreyImage(8, 6, 9);
    // Mixing both kinds on one sheet shows that a single colour session carries them, so the grey
    // image has to be widened to three samples.
    job.sheets.push_back({QStringLiteral("PORTRAIT"), {colour, grey}});
    const PrintResult result = PrintFilms(job);
    ASSERT_TRUE(result.ok()) << result.description().toStdString();
    EXPECT_TRUE(result.printedInColour);

    // The peer records every request of the job. The N-SET requests are the ones that fill image
    // boxes, so two images must leave two of them, in sheet order.
    std::vector<TestPrintPeer::Request> sets;
    for (const auto& r : peer.requests())
        if (r.command == QLatin1String("N-SET"))
            sets.push_back(r);
    ASSERT_EQ(sets.size(), 2u);
    for (const auto& set : sets) {
        // This UID is the Basic Color Image Box SOP Class; the grey image must go out under it
        // too.
        EXPECT_EQ(set.sopClass, QStringLiteral("1.2.840.10008.5.1.1.4.1"));
        EXPECT_EQ(set.samplesPerPixel, 3);
        ASSERT_EQ(set.pixels.size(), 8u * 6u * 3u);
    }
    // Size of one plane, 48 bytes. The job's pixels are interleaved but travel by plane: red in
    // bytes 0 to 47, green in 48 to 95, blue in 96 to 143. The green of pixel 1 thus moves from
    // offset 4 to offset 49.
    const std::size_t n = 8 * 6;
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(sets[0].pixels[i], colour.pixels[3 * i]) << "red plane";
        ASSERT_EQ(sets[0].pixels[n + i], colour.pixels[3 * i + 1]) << "green plane";
        ASSERT_EQ(sets[0].pixels[2 * n + i], colour.pixels[3 * i + 2]) << "blue plane";
        // A grey picture on a colour film: the same value in all three planes.
        ASSERT_EQ(sets[1].pixels[i], grey.pixels[i]);
        ASSERT_EQ(sets[1].pixels[2 * n + i], grey.pixels[i]);
    }
}

TEST_F(FilmPrintTest, AFailureStatusKeepsThePrintersCommentAndNamesTheOffendingValue) {
    TestPrintPeer::Behaviour behaviour;
    behaviour.reply = [](const TestPrintPeer::Request& r) {
        TestPrintPeer::Reply reply;
        if (r.command == QLatin1String("N-CREATE") &&
            r.sopClass == QLatin1String("1.2.840.10008.5.1.1.2")) {
            reply.status = 0x0106;
            reply.errorComment = QStringLiteral("Magazine holds 8INX10IN only");
            // The reply carries the tag of Film Size ID but not the value. The client has to look
            // up the value in its own job to name 14INX17IN.
            reply.offendingElements = {{0x2010, 0x0050}};
        }
        return reply;
    };
    TestPrintPeer peer(behaviour);
    ASSERT_TRUE(peer.started());
    PrintJob job = Job(peer.port(), QLatin1String(TestPrintPeer::kAet), 1, 1);
    job.filmSizeId = QStringLiteral("14INX17IN");
    job.magnificationType = QStringLiteral("CUBIC");
    job.sheets.push_back({QStringLiteral("PORTRAIT"), {GreyImage(8, 8, 0)}});
    const PrintResult result = PrintFilms(job);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.status, 0x0106);
    EXPECT_EQ(result.errorComment, QStringLiteral("Magazine holds 8INX10IN only"));
    ASSERT_EQ(result.offendingElements.size(), 1u);
    // Compared as a whole, not as a substring: with the offending element given, the magnification
    // and the other film box values must not be listed.
    EXPECT_EQ(result.refused, QStringLiteral("FilmSizeID \"14INX17IN\""));
    EXPECT_TRUE(result.description().contains(QStringLiteral("Magazine holds 8INX10IN only")));

    // The printer is asked to drop the session it holds for the refused film.
    const auto requests = peer.requests();
    // back() on an empty list is undefined, so the test stops here if nothing was recorded.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().command, QStringLiteral("N-DELETE"));
    // The UID of the Basic Film Session SOP Class: deleting the session is the last thing asked of
    // the printer, even after a failure.
    EXPECT_EQ(requests.back().sopClass, QStringLiteral("1.2.840.10008.5.1.1.1"));
}

// A printer that reports its state between a request and its answer is acknowledged, and the
// film is printed.
TEST_F(FilmPrintTest, APrinterEventReportIsAcknowledgedAndThePrintGoesOn) {
    TestPrintPeer::Behaviour behaviour;
    behaviour.reply = [](const TestPrintPeer::Request& r) {
        TestPrintPeer::Reply reply;
        // A one-sheet job sends N-CREATE twice and N-ACTION once, which gives the three reports
        // counted below. N-SET and N-DELETE are answered directly.
        reply.eventReportFirst =
            r.command == QLatin1String("N-CREATE") || r.command == QLatin1String("N-ACTION");
        return reply;
    };
    TestPrintPeer peer(behaviour);
    ASSERT_TRUE(peer.started());
    PrintJob job = Job(peer.port(), QLatin1String(TestPrintPeer::kAet), 1, 1);
    job.sheets.push_back({QStringLiteral("PORTRAIT"), {GreyImage(8, 8, 0)}});
    const PrintResult result = PrintFilms(job);
    EXPECT_TRUE(result.ok()) << result.description().toStdString();
    EXPECT_EQ(result.sheetsPrinted, 1);
    EXPECT_EQ(peer.eventsAcknowledged(), 3); // film session, film box, print
}

TEST_F(FilmPrintTest, AWarningStatusPrintsTheFilmAndIsReportedWithItsCode) {
    TestPrintPeer::Behaviour behaviour;
    behaviour.reply = [](const TestPrintPeer::Request& r) {
        TestPrintPeer::Reply reply;
        // The warning is attached to filling the image box. The job has a single image, so exactly
        // one warning is expected.
        if (r.command == QLatin1String("N-SET")) {
            reply.status = 0xB604;
            reply.errorComment = QStringLiteral("demagnified");
        }
        return reply;
    };
    TestPrintPeer peer(behaviour);
    ASSERT_TRUE(peer.started());
    PrintJob job = Job(peer.port(), QLatin1String(TestPrintPeer::kAet), 1, 1);
    job.sheets.push_back({QStringLiteral("PORTRAIT"), {GreyImage(8, 8, 0)}});
    const PrintResult result = PrintFilms(job);
    // A warning leaves the result ok and the sheet counted as printed; its code and the printer's
    // comment are kept in warnings.
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.sheetsPrinted, 1);
    ASSERT_EQ(result.warnings.size(), 1);
    EXPECT_TRUE(result.warnings[0].contains(QStringLiteral("B604H")))
        << result.warnings[0].toStdString();
    EXPECT_TRUE(result.warnings[0].contains(QStringLiteral("demagnified")));
}

TEST_F(FilmPrintTest, APrinterThatIsDownOrSilentFailsWithinItsTimeOuts) {
    struct SilenceCase {
        const char* name;
        bool peer;
        bool answerAssociation;
        PrintResult::Step step;
    };
    // The cases fail later and later: no connection, a connection without an answer, then an
    // association whose film box request stays unanswered. Where no peer runs, answerAssociation
    // has no effect.
    const SilenceCase cases[] = {
        {"nothing listens", false, true, PrintResult::Step::Association},
        {"no answer to the association request", true, false, PrintResult::Step::Association},
        {"no answer to the film box", true, true, PrintResult::Step::FilmBox},
    };
    for (const SilenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestPrintPeer::Behaviour behaviour;
        behaviour.answerAssociation = c.answerAssociation;
        behaviour.reply = [](const TestPrintPeer::Request& r) {
            TestPrintPeer::Reply reply;
            // Silence is limited to the film box, so the film session is still created and the
            // failure is pinned to the FilmBox step.
            reply.silent = r.sopClass == QLatin1String("1.2.840.10008.5.1.1.2");
            return reply;
        };
        // A pointer because the first case has no peer. It lives for one round of the loop, so the
        // next case starts with a fresh one.
        std::unique_ptr<TestPrintPeer> peer;
        if (c.peer) {
            peer = std::make_unique<TestPrintPeer>(behaviour);
            ASSERT_TRUE(peer->started());
        }
        // Without a peer the job is sent to a port that was found free, where no listener is
        // expected.
        PrintJob job =
            Job(peer ? peer->port() : test::FreePort(), QLatin1String(TestPrintPeer::kAet), 1, 1);
        // One second each keeps the test short, while the 20 seconds allowed below leave ample
        // room for a slow machine.
        job.printer.timeouts.acseSeconds = 1;
        job.printer.timeouts.dimseSeconds = 1;
        job.sheets.push_back({QStringLiteral("PORTRAIT"), {GreyImage(8, 8, 0)}});
        const std::optional<PrintResult> result = PrintWithin(job, std::chrono::seconds(20));
        ASSERT_TRUE(result.has_value()) << "the print did not end";
        EXPECT_FALSE(result->ok());
        EXPECT_EQ(result->step, c.step);
        // No DICOM status exists in these cases, so the cause must come from the network
        // condition, with a text, and errorNumber() must still yield something other than -1.
        EXPECT_NE(result->conditionCode, 0);
        EXPECT_FALSE(result->conditionText.isEmpty());
        EXPECT_NE(result->errorNumber(), -1);
    }
}

TEST_F(FilmPrintTest, ACancelledPrintStopsBeforeTheNextRequest) {
    JobHandle cancel = JobHandle::Standalone();
    TestPrintPeer::Behaviour behaviour;
    // Cancels on the peer's side while the client waits for the film box, then answers with
    // success. The client thus receives a good reply and has to notice the cancel before it sends
    // N-SET. The handle is declared before the peer and so outlives it.
    behaviour.reply = [&cancel](const TestPrintPeer::Request& r) {
        if (r.sopClass == QLatin1String("1.2.840.10008.5.1.1.2"))
            cancel.cancel();
        return TestPrintPeer::Reply{};
    };
    TestPrintPeer peer(behaviour);
    ASSERT_TRUE(peer.started());
    PrintJob job = Job(peer.port(), QLatin1String(TestPrintPeer::kAet), 1, 1);
    job.sheets.push_back({QStringLiteral("PORTRAIT"), {GreyImage(8, 8, 0)}});
    const std::optional<PrintResult> result =
        PrintWithin(job, std::chrono::seconds(20), cancel.token());
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->cancelled);
    EXPECT_FALSE(result->ok());
    // No image may leave after the cancel; requests of other kinds, such as those that clean up,
    // are not judged.
    for (const auto& r : peer.requests())
        EXPECT_NE(r.command, QStringLiteral("N-SET"));
}

TEST_F(FilmPrintTest, ACancelReachesAPrinterThatKeepsSilentWithoutWaitingForItsTimeOut) {
    // Written by the reply callback and read by the test's thread, hence atomic.
    std::atomic<bool> waiting{false};
    TestPrintPeer::Behaviour behaviour;
    behaviour.reply = [&waiting](const TestPrintPeer::Request& r) {
        TestPrintPeer::Reply reply;
        reply.silent = r.sopClass == QLatin1String("1.2.840.10008.5.1.1.2");
        waiting = reply.silent;
        return reply;
    };
    TestPrintPeer peer(behaviour);
    ASSERT_TRUE(peer.started());
    PrintJob job = Job(peer.port(), QLatin1String(TestPrintPeer::kAet), 1, 1);
    // Longer than the 60 seconds the test waits below, so a print that ends in time was ended by
    // the cancel and not by this time-out.
    job.printer.timeouts.dimseSeconds = 120;
    job.sheets.push_back({QStringLiteral("PORTRAIT"), {GreyImage(8, 8, 0)}});
    JobHandle cancel = JobHandle::Standalone();
    auto print = std::async(std::launch::async,
                            [job, token = cancel.token()] { return PrintFilms(job, token); });
    // Waits until the film box request has reached the peer, so that the cancel meets a client
    // already waiting for an answer. It also stops if the print ends early, since waiting might
    // then never become true.
    while (!waiting && print.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        ;
    cancel.cancel();
    ASSERT_EQ(print.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the print waited for the printer's silence";
    const PrintResult result = print.get();
    EXPECT_TRUE(result.cancelled);
    // The step still shows where the print was interrupted, while the description speaks of the
    // cancel and not of a failed film box.
    EXPECT_EQ(result.step, PrintResult::Step::FilmBox);
    EXPECT_EQ(result.description(), QStringLiteral("Printing was cancelled"));
}

TEST(PrintStatus, StatusesAreToldApartAsSuccessWarningAndFailure) {
    EXPECT_FALSE(IsWarningStatus(0x0000));
    // Neighbouring codes can differ in kind: 0x0107 is a warning but 0x0106 a failure, so the high
    // byte alone does not decide.
    for (std::uint16_t warning : {0x0001, 0x0107, 0x0116, 0xB600, 0xB604, 0xB60A})
        EXPECT_TRUE(IsWarningStatus(warning)) << std::hex << warning;
    for (std::uint16_t failure : {0x0105, 0x0106, 0x0110, 0x0213, 0xC603, 0xC600})
        EXPECT_FALSE(IsWarningStatus(failure)) << std::hex << failure;
    // The value holds a single backslash, escaped in the source, and names the columns before the
    // rows.
    EXPECT_EQ(ImageDisplayFormat(2, 1), QStringLiteral("STANDARD\\2,1"));
}

} // namespace
} // namespace torvelle

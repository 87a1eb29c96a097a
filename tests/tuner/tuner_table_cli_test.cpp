// The command-line contract of "vistrelctl tuner-table".
#include "tests/support/test_support.h"
#include "tuner/tuner_table.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct CtlResult {
    // Stays -1 if the program could not be started or waited for, which no expected exit code
    // matches.
    int exitCode = -1;
    QStringList lines;
    QByteArray err;
};

// Runs the program built beside the tests and collects its exit code and both output streams.
CtlResult Ctl(const QStringList& args) {
    QProcess p;
    p.start(QString::fromStdString((vistrel::test::AppDir() / "vistrelctl").string()),
            QStringList{"tuner-table"} + args);
    CtlResult r;
    // No time limit of its own: a loaded machine may take long to start a sanitized program, and a run
    // that never ends is ended by the test's own limit.
    if (!p.waitForFinished(-1)) return r;
    r.exitCode = p.exitCode();
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    r.lines = out.split('\n');
    // Output ending in a newline splits into one empty string too many. Empty output also splits
    // into one empty string, so removing it leaves no lines at all, which the bad-usage test
    // relies on.
    if (!r.lines.isEmpty() && r.lines.last().isEmpty()) r.lines.removeLast();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace

// The options come in varying order. Model code 5 turns the band offsets on and 4 does not,
// --local-if clears standardIF, and country 99 is past the list, so it gets the NTSC tables.
TEST(TunerTableCommand, PrintsOneLinePerChannel) {
    struct Case {
        QStringList args;
        unsigned country;
        bool cable, offsets, standardIF;
    } cases[] = {
        {{"--country", "55", "--air"}, 55, false, false, true},
        {{"--cable", "--country", "16", "--model-code", "5"}, 16, true, true, true},
        {{"--country", "26", "--air", "--local-if"}, 26, false, false, false},
        {{"--country", "99", "--cable", "--model-code", "4"}, 99, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        CtlResult r = Ctl(c.args);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        ASSERT_EQ(r.lines.size(), 130);
        TTunerTable t(c.country, c.cable, c.offsets, c.standardIF);
        for (int n = 1; n <= 130; ++n) {
            const QString expected = QString("%1 %2 %3")
                                         .arg(n)
                                         .arg(t.Frequencies[n])
                                         .arg(uint32_t(t.Words[n]), 8, 16, QChar('0'))
                                         .toUpper();
            ASSERT_EQ(r.lines[n - 1].toStdString(), expected.toStdString());
        }
    }
    // A fixed line, so an error shared by the program and TTunerTable is still noticed.
    EXPECT_EQ(Ctl({"--country", "55", "--air"}).lines[1].toStdString(), "2 5525 06508EA0");
}

TEST(TunerTableCommand, RejectsBadUsageWithoutOutput) {
    const QStringList bad[] = {
        {"--air"},
        {"--country", "55"},
        {"--country", "55", "--air", "--cable"},
        {"--country", "-1", "--air"},
        {"--country", "x", "--air"},
        {"--country"},
        {"--country", "5", "--air", "--bogus"},
    };
    for (const QStringList& args : bad) {
        CtlResult r = Ctl(args);
        // Code 2 also proves that the program ran, since a failed start would leave -1.
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.lines.isEmpty());
    }
}

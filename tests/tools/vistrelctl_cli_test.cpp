// vistrelctl's help and its answers to arguments it does not know.
#include "tests/support/test_support.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

struct CtlRun {
    int exitCode = -1;
    QString out, err;
};

CtlRun Ctl(const QStringList& args) {
    QProcess p;
    p.start(QString::fromStdString((vistrel::test::AppDir() / "vistrelctl").string()), args);
    CtlRun r;
    // No time limit of its own: a loaded machine may take long to start a sanitized program, and a run
    // that never ends is ended by the test's own limit.
    if (!p.waitForFinished(-1)) return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

// Every command in the list has a description, reached both ways, and both ways say the same.
TEST(VistrelctlHelp, DescribesEveryCommand) {
    const CtlRun list = Ctl({"help"});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    QStringList commands;
    static const QRegularExpression entry("^  ([a-z0-9-]+)( |$)");
    for (const QString& line : list.out.split('\n'))
        if (const auto m = entry.match(line); m.hasMatch()) commands << m.captured(1);
    ASSERT_GE(commands.size(), 13) << list.out.toStdString();
    for (const QString& c : commands) {
        SCOPED_TRACE(c.toStdString());
        const CtlRun help = Ctl({"help", c});
        ASSERT_EQ(help.exitCode, 0) << help.err.toStdString();
        EXPECT_TRUE(help.out.startsWith("usage: vistrelctl " + c));
        // A usage line, a blank line, then a description of its own.
        EXPECT_GE(help.out.count('\n'), 3) << help.out.toStdString();
        const CtlRun dash = Ctl({c, "--help"});
        EXPECT_EQ(dash.exitCode, 0);
        EXPECT_EQ(dash.out, help.out);
    }
    EXPECT_EQ(Ctl({"--help"}).exitCode, 0);
}

// Wrong words end with status 2 and a line naming what was wrong, before any command runs.
TEST(VistrelctlHelp, RefusesWhatItDoesNotKnow) {
    struct Case {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"--verbose"}, "unknown option '--verbose'"},
        {{"nosuch"}, "unknown command 'nosuch'"},
        {{"help", "nosuch"}, "no command 'nosuch'"},
        {{"remote", "--now", "5"}, "unknown option '--now'"},
        {{"tuner-table", "--country", "55", "--air", "--fast"}, "unknown option '--fast'"},
        {{"remote"}, "usage: vistrelctl remote"},
        {{"card"}, "usage: vistrelctl card"},
        {{}, "usage: vistrelctl COMMAND"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CtlRun r = Ctl(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
    }
}
